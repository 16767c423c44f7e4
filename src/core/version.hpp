// The program's identity, shared by both programs, the logs and the reports.
#pragma once

#include <string_view>

namespace mt {

inline constexpr std::string_view kProgramName = "MorvantaTime";
inline constexpr std::string_view kProgramVersion = "3.0.0";

}  // namespace mt
