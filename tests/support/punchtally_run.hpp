// Runs the built punchtally binary as a user would, in its own process.
//
//   ToolRun run = run_punchtally({"--db", path, "--from", "2025-01-01"}, dir.path());
//   EXPECT_EQ(run.status, 0) << run.err;
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace mt::testing {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool in `cwd` with HOME set to `home` (unset when empty) and
// further environment entries "NAME=value".
inline ToolRun run_punchtally(const std::vector<std::string>& args, const std::string& cwd,
                              const std::string& home = "", const std::vector<std::string>& extra_environment = {}) {
  TempDir capture;
  const std::string out_path = capture / "out";
  const std::string err_path = capture / "err";
  const std::string binary = std::string(MT_BINARY_ROOT) + "/src/bin/punchtally/punchtally";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
    if (!home.empty()) environment.push_back("HOME=" + home);
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out_path), read_file(err_path)};
}

}  // namespace mt::testing
