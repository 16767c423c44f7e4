// The one form in which an operating-system error reaches a user or a log:
// "<system description> (os error N)". The interface recognises failures by
// patterns over these texts ("os error 111", "timed out"), so every module
// writes them through here.
#pragma once

#include <string>

namespace mt {

std::string os_error_text(int error_number);
// The current errno, read at once.
std::string last_os_error_text();

}  // namespace mt
