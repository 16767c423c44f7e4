// An employee's hire date as stored. The employee form and the users file
// import write "YYYY-MM-DD", but earlier versions and hand-made files kept
// what was typed, and the interface shows those texts as dates too. Payroll
// must price the joiner by the date the owner sees, so besides the stored form
// a one- or two-digit month and day are read, and a time of day after a blank
// or "T" is passed over: "2025-6-10", "2025-06-10 00:00:00" and
// "2025-06-10T08:00:00" all name 10 June 2025. A day-first "10/06/2025" does
// not read: which of two days it names is a guess payroll does not make.
//
// The interface reads hire dates by the same rule (ui/src/lib/hire_date.ts).
#pragma once

#include <optional>
#include <string>

#include "core/dates.hpp"

namespace mt::payroll {

struct HireDate {
  // The day, when the stored text reads as one.
  std::optional<Date> date;
  // The stored text, trimmed, when it is neither blank nor a date: the owner
  // is told, since the employee is then paid as if none were set.
  std::optional<std::string> unreadable;
};

// No text or a blank one is no hire date, and not an unreadable one.
HireDate read_hire_date(const std::optional<std::string>& stored);

}  // namespace mt::payroll
