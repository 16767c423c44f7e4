// The arithmetic every payroll step shares. Amounts are int64 cents, minutes
// and basis points (10000 = 100 %); sums, differences and products saturate
// (core/saturating.hpp), and divisions add half the divisor first so that
// halves round up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/dates.hpp"
#include "core/db.hpp"
#include "core/result.hpp"
#include "core/saturating.hpp"

namespace mt::payroll {

// (a + b / 2) / b with a saturating addition; b must be positive.
std::int64_t div_round_half_up(std::int64_t a, std::int64_t b);

// One day of a monthly amount in the month of `day`.
std::int64_t daily_salary_rate(std::int64_t monthly_cents, const Date& day);

// Whether a run from `start` to `end` is one pay month: for some day N from 1
// to 31, from day N of a month (the 1st of the next month when it has no day
// N) to the day before day N of the following month (that month's last day
// when it has no day N). Shops pay from any day of the month, so such a run
// is a month's pay whatever the lengths of the months it crosses: an
// unchanged salary is paid whole, and a change within it is shared by the
// run's own days. Pay months from one day N follow each other with no gap
// and no overlap, so back-to-back runs pay one salary each.
bool is_one_pay_month(const Date& start, const Date& end);

// How a run shares a monthly amount among its days. A run that is one pay
// month shares it among its own days, so that they are worth the whole
// amount together whatever the lengths of the months it crosses, and a part
// of it is worth the same share in either month; any other run shares each
// calendar month's amount among that month's days. Shares are rounded once
// per stretch of days rather than day by day, so that the days of a whole
// month are worth exactly the month.
class MonthlyShares {
 public:
  MonthlyShares() = default;  // calendar months
  MonthlyShares(const Date& run_start, const Date& run_end);

  // Whether one stretch may run across calendar month ends.
  bool is_pay_month() const { return run_days_.has_value(); }
  // What `days` days at `monthly`, the last of them `day`, are worth:
  // exactly `monthly` when they are all the days sharing it.
  std::int64_t share(std::int64_t monthly, std::int64_t days, const Date& day) const;
  // One day at `monthly` on `day`.
  std::int64_t day_rate(std::int64_t monthly, const Date& day) const;

 private:
  std::optional<std::int64_t> run_days_;  // a pay month's own days
};

// bp / 100 as a number in shortest form: "150" for 15000, "12.5" for 1250,
// "0.75" for 75.
std::string bp_percent_text(std::int64_t bp);

// Cents as currency units with two decimals, the sign first: "500.00",
// "-0.50".
std::string money_text(std::int64_t cents);

// Registers saturating_sum(x) on `connection`: SUM over integers that stops
// at the int64 ends instead of failing with "integer overflow". Like SUM, it
// skips NULLs and is NULL over no values; a value that is not an integer is
// an error. Registering again replaces the same function, so each reader
// registers it on the connection it is handed.
Status register_saturating_sum(db::Connection& connection);

}  // namespace mt::payroll
