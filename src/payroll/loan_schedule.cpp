/*
 * Computes the figures and dates of a loan schedule without touching the database. The total
 * repayable comes from principal and interest, and a separate step splits a total into instalment
 * amounts. Due dates all go through one month-adding function that clamps the day, which also
 * gives the default start. The functions share no state, so a caller passes the result of one to
 * the next and checks each for failure.
 */
#include "payroll/loan_schedule.hpp"

#include <algorithm>

#include "core/text_encoding.hpp"

namespace mt::payroll {
namespace {

constexpr std::int64_t kDoubledProductLimit = std::int64_t{1} << 62;

constexpr std::string_view kInterestOverflow = "Interest calculation overflow — principal too large";
constexpr std::string_view kTotalOverflow = "Total repayable overflow";
constexpr std::string_view kAmountsNeedCount = "Loan requires at least 1 installment (got ";
constexpr std::string_view kAmountsNeedTotal = "Loan total must be positive (got ";
constexpr std::string_view kDatesNeedCount = "Due dates require at least 1 installment (got ";
constexpr std::string_view kInvalidDate = "Invalid date '";
constexpr std::string_view kInvalidDateReason = "' (expected YYYY-MM-DD): not a calendar date";

// Floor division and its remainder for a positive divisor, so that months
// before year 0 still land in the right year.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && (a < 0)); }

}  // namespace

Result<std::int64_t> loan_total_repayable(std::int64_t principal_cents, std::int64_t interest_bp) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(principal_cents, interest_bp, &product) || product < -kDoubledProductLimit ||
      product > kDoubledProductLimit - 1) {
    return fail(std::string(kInterestOverflow));
  }
  // Numerator and divisor are doubled so that adding 10000 rounds half up: 100 cents at 50 bp give
  // a product of 5000, and (10000 + 10000) / 20000 is 1 cent for an exact 0.5.
  const std::int64_t interest = (2 * product + 10000) / 20000;
  std::int64_t total = 0;
  if (__builtin_add_overflow(principal_cents, interest, &total)) return fail(std::string(kTotalOverflow));
  return total;
}

Result<std::vector<std::int64_t>> loan_installment_amounts(std::int64_t total_cents, std::int64_t count) {
  if (count < 1) return fail(std::string(kAmountsNeedCount) + std::to_string(count) + ")");
  if (total_cents < 1) return fail(std::string(kAmountsNeedTotal) + std::to_string(total_cents) + ")");
  // 10000 over 3 gives 3333, 3333 and 3334, so the amounts add up to the total. A total smaller
  // than the count gives zeros with everything on the last: 2 over 3 is 0, 0, 2.
  std::vector<std::int64_t> amounts(static_cast<std::size_t>(count), total_cents / count);
  amounts.back() += total_cents % count;
  return amounts;
}

Date add_months_clamped(const Date& date, std::int64_t months) {
  // Months are counted from January of year 0. 31 January 2024 plus 1 is index 24289, which is
  // year 2024 and month 2, and the day is cut to 29.
  const std::int64_t index = std::int64_t{date.year} * 12 + (date.month - 1) + months;
  const std::int64_t year = floor_div(index, 12);
  const int month = static_cast<int>(index - year * 12) + 1;
  const int clamped_year = static_cast<int>(year);
  return Date{clamped_year, month, std::min(date.day, days_in_month(clamped_year, month))};
}

Result<std::vector<std::string>> loan_due_dates(const Date& start, std::int64_t count) {
  if (count < 1) return fail(std::string(kDatesNeedCount) + std::to_string(count) + ")");
  std::vector<std::string> dates;
  dates.reserve(static_cast<std::size_t>(count));
  // Starting on 31 January 2024 this gives 31 January, 29 February and 31 March; stepping from the
  // previous date would stay on the 29th.
  for (std::int64_t k = 0; k < count; ++k) dates.push_back(format_iso_date(add_months_clamped(start, k)));
  return dates;
}

Result<Date> parse_loan_date(std::string_view text) {
  if (auto date = parse_iso_date(trim_unicode_white_space(text))) return *date;
  return fail(std::string(kInvalidDate) + std::string(text) + std::string(kInvalidDateReason));
}

std::string next_month_start(const Date& today) {
  // The day is set to 1 before the month is added, so clamping has no effect; any day of December
  // 2024 gives 2025-01-01.
  const Date next = add_months_clamped(Date{today.year, today.month, 1}, 1);
  return format_iso_date(next);
}

}  // namespace mt::payroll
