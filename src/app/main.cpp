// The desktop program. Until the window shell lands it only introduces itself.
#include <cstdio>

#include "core/version.hpp"

int main() {
  std::printf("%.*s %.*s\n", static_cast<int>(mt::kProgramName.size()), mt::kProgramName.data(),
              static_cast<int>(mt::kProgramVersion.size()), mt::kProgramVersion.data());
  return 0;
}
