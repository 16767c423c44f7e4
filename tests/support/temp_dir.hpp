// A fresh folder per test, removed with everything in it when the test ends,
// and small file helpers for tests that look at what landed on disk.
#pragma once

#include <string>
#include <vector>

namespace mt::testing {

class TempDir {
 public:
  TempDir();
  // Below `base` (the system's temporary folder when empty).
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names of the entries in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// /dev/shm when this system has it (in memory), else the temporary folder:
// a base for TempDir in tests that write and flush files many times over.
std::string memory_temp_base();

bool file_exists(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

}  // namespace mt::testing
