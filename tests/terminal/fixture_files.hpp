#pragma once

#include <string>

namespace mt::terminal {

// A file under tests/fixtures/terminal/.
inline std::string fixture(const std::string& name) {
  return std::string(MT_SOURCE_ROOT) + "/tests/fixtures/terminal/" + name;
}

}  // namespace mt::terminal
