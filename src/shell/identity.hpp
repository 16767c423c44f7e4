// The window's fixed configuration and the program's identifier, from which
// the per-user folders are named.
#pragma once

#include <string_view>

#include "core/data_files.hpp"
namespace mt::shell {

inline constexpr std::string_view kIdentifier = kBundleIdentifier;
inline constexpr std::string_view kOrigin = "app://localhost";
inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;

}  // namespace mt::shell
