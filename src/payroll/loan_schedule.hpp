// The arithmetic of a loan's schedule: the total repayable, its split into
// instalments and their monthly due dates. Integers only; the texts are the
// failures the loan commands answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"
#include "core/result.hpp"

namespace mt::payroll {

// principal + principal × interest_bp / 10000 rounded half up. Failures
// "Interest calculation overflow — principal too large" and
// "Total repayable overflow".
Result<std::int64_t> loan_total_repayable(std::int64_t principal_cents, std::int64_t interest_bp);

// `count` amounts of total ÷ count, the remainder on the last one. Refuses a
// count below 1 and a total below 1.
Result<std::vector<std::int64_t>> loan_installment_amounts(std::int64_t total_cents, std::int64_t count);

// `months` calendar months after `date` (negative goes back), the day
// clamped to the length of the month reached.
Date add_months_clamped(const Date& date, std::int64_t months);

// Due dates "YYYY-MM-DD" of `count` monthly instalments, the first on
// `start`, each counted from the start so that days do not drift after a
// short month. Refuses a count below 1.
Result<std::vector<std::string>> loan_due_dates(const Date& start, std::int64_t count);

// A date "YYYY-MM-DD" once Unicode white space is trimmed from both ends;
// else "Invalid date '<text as received>' (expected YYYY-MM-DD): not a
// calendar date".
Result<Date> parse_loan_date(std::string_view text);

// The start of a schedule given no start: the first day of the month after
// `today`, written "YYYY-MM-01".
std::string next_month_start(const Date& today);

}  // namespace mt::payroll
