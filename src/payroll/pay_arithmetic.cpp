#include "payroll/pay_arithmetic.hpp"

#include <sqlite3.h>

#include "core/panic.hpp"

namespace mt::payroll {
namespace {

// The magnitude of a value, INT64_MIN included.
std::uint64_t magnitude(std::int64_t value) {
  return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

// Hundredths of `value` as whole and two-digit fraction, sign first.
struct Hundredths {
  bool negative;
  std::uint64_t whole;
  unsigned fraction;  // 0..99
};

Hundredths hundredths(std::int64_t value) {
  const std::uint64_t units = magnitude(value);
  return {value < 0, units / 100, static_cast<unsigned>(units % 100)};
}

struct SumState {
  std::int64_t total;
  bool seen;
};

void sum_step(sqlite3_context* context, int, sqlite3_value** values) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
  if (state == nullptr) return sqlite3_result_error_nomem(context);
  switch (sqlite3_value_type(values[0])) {
    case SQLITE_NULL: return;
    case SQLITE_INTEGER:
      state->total = saturating_add(state->total, sqlite3_value_int64(values[0]));
      state->seen = true;
      return;
    default: return sqlite3_result_error(context, "saturating_sum takes integers", -1);
  }
}

void sum_final(sqlite3_context* context) {
  auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
  if (state == nullptr || !state->seen) return sqlite3_result_null(context);
  sqlite3_result_int64(context, state->total);
}

// The pay month from day `n` of (`year`, `month`), cut as is_one_pay_month
// says. Starting on the 1st of the next month when this one has no day n,
// rather than on its last day, keeps the pay months from one day n apart:
// 31 Jan-28 Feb, 1-30 Mar, 31 Mar-30 Apr.
struct PayMonth {
  Date first;
  Date last;
};

PayMonth pay_month_of(int year, int month, int n) {
  const int next_year = month == 12 ? year + 1 : year;
  const int next_month = month == 12 ? 1 : month + 1;
  const int next_length = days_in_month(next_year, next_month);
  const Date first = n <= days_in_month(year, month) ? Date{year, month, n} : Date{next_year, next_month, 1};
  const Date last = n <= next_length ? Date{next_year, next_month, n}.plus_days(-1)
                                     : Date{next_year, next_month, next_length};
  return {first, last};
}

}  // namespace

std::int64_t div_round_half_up(std::int64_t a, std::int64_t b) {
  invariant(b > 0, "div_round_half_up needs a positive divisor");
  return saturating_add(a, b / 2) / b;
}

std::int64_t daily_salary_rate(std::int64_t monthly_cents, const Date& day) {
  return div_round_half_up(monthly_cents, days_in_month(day.year, day.month));
}

bool is_one_pay_month(const Date& start, const Date& end) {
  // A run can only be the pay month of the month it starts in, or of the one
  // before when it starts on the 1st after a month without day N.
  const Date before = start.plus_days(-start.day);
  for (const Date& month : {start, before}) {
    for (int n = 1; n <= 31; ++n) {
      const PayMonth candidate = pay_month_of(month.year, month.month, n);
      if (candidate.first == start && candidate.last == end) return true;
    }
  }
  return false;
}

MonthlyShares::MonthlyShares(const Date& run_start, const Date& run_end) {
  if (is_one_pay_month(run_start, run_end)) {
    run_days_ = run_end.days_since_epoch() - run_start.days_since_epoch() + 1;
  }
}

std::int64_t MonthlyShares::share(std::int64_t monthly, std::int64_t days, const Date& day) const {
  const std::int64_t sharing = run_days_.value_or(days_in_month(day.year, day.month));
  return days == sharing ? monthly : div_round_half_up(saturating_mul(monthly, days), sharing);
}

std::int64_t MonthlyShares::day_rate(std::int64_t monthly, const Date& day) const {
  return run_days_ ? div_round_half_up(monthly, *run_days_) : daily_salary_rate(monthly, day);
}

std::string bp_percent_text(std::int64_t bp) {
  const Hundredths parts = hundredths(bp);
  std::string text = (parts.negative ? "-" : "") + std::to_string(parts.whole);
  if (parts.fraction == 0) return text;
  text += '.';
  text += static_cast<char>('0' + parts.fraction / 10);
  if (parts.fraction % 10 != 0) text += static_cast<char>('0' + parts.fraction % 10);
  return text;
}

std::string money_text(std::int64_t cents) {
  const Hundredths parts = hundredths(cents);
  std::string text = (parts.negative ? "-" : "") + std::to_string(parts.whole) + ".";
  text += static_cast<char>('0' + parts.fraction / 10);
  text += static_cast<char>('0' + parts.fraction % 10);
  return text;
}

Status register_saturating_sum(db::Connection& connection) {
  const int code = sqlite3_create_function_v2(connection.handle(), "saturating_sum", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, sum_step,
                                              sum_final, nullptr);
  if (code != SQLITE_OK) return fail(std::string(sqlite3_errmsg(connection.handle())));
  return {};
}

}  // namespace mt::payroll
