// The loan arithmetic: total repayable, instalment amounts, due dates and the
// date reader.
#include <gtest/gtest.h>

#include <limits>

#include "payroll/loan_schedule.hpp"

namespace mt::payroll {
namespace {

// Checks the loan arithmetic by calling the payroll functions directly with fixed inputs, without
// a database or a running program. Results carry either a value or an error text, and the tests
// compare both, so the wording of the errors is pinned too. The helper below dereferences the
// parsed date unchecked, so it must be given only valid dates; invalid text goes through
// parse_loan_date instead.
Date date(std::string_view text) { return *parse_iso_date(text); }

TEST(LoanSchedule, TotalRepayableRoundsInterestHalfUp) {
  struct Case {
    std::int64_t principal, bp, total;
  };
  for (const Case& c : std::vector<Case>{{100002, 2500, 125003},
                                         {1000, 5, 1001},  // 0.5 of a cent rounds up
                                         {1000, 4, 1000},
                                         {1000, 10000, 2000},
                                         {1000, 0, 1000},
                                         {1000000000000, 10000, 2000000000000}}) {
    // Rates are in basis points: 100002 at 2500 gives 250005000 / 10000 = 25000.5, rounded up to
    // 25001 and added to the principal for 125003.
    auto total = loan_total_repayable(c.principal, c.bp);
    ASSERT_TRUE(total.ok()) << total.error();
    EXPECT_EQ(*total, c.total) << c.principal << " at " << c.bp;
  }
}

TEST(LoanSchedule, TotalRepayableRefusesWhatWouldOverflow) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::string interest = "Interest calculation overflow — principal too large";
  EXPECT_EQ(loan_total_repayable(kMax, 2).error(), interest);                        // the product
  // The principal is 2^61, so the product 2^62 still fits in 64 bits, but doubling it gives 2^63,
  // one past the maximum.
  EXPECT_EQ(loan_total_repayable((std::int64_t{1} << 62) / 2, 2).error(), interest);  // 2^62: twice the product
  // Doubled, this product is 2^63 - 2 and fits. Its interest is 461168601842738.79, which rounds
  // up to the figure below.
  EXPECT_EQ(loan_total_repayable((std::int64_t{1} << 62) - 1, 1).value(),
            (std::int64_t{1} << 62) - 1 + 461168601842739);  // the largest product allowed
  // A zero rate makes the product zero, so even the largest principal passes unchanged.
  EXPECT_EQ(loan_total_repayable(kMax, 0).value(), kMax);
  EXPECT_EQ(loan_total_repayable(kMax - 1, 10000).error(), interest);
}

TEST(LoanSchedule, AmountsPutTheRemainderOnTheLastInstalment) {
  // 125003 / 4 is 31250 with 3 left over, and the last instalment takes the 3, so the amounts add
  // up to the total exactly.
  EXPECT_EQ(loan_installment_amounts(125003, 4).value(), (std::vector<std::int64_t>{31250, 31250, 31250, 31253}));
  EXPECT_EQ(loan_installment_amounts(1000, 3).value(), (std::vector<std::int64_t>{333, 333, 334}));
  EXPECT_EQ(loan_installment_amounts(5, 1).value(), (std::vector<std::int64_t>{5}));
  EXPECT_EQ(loan_installment_amounts(1000, 0).error(), "Loan requires at least 1 installment (got 0)");
  EXPECT_EQ(loan_installment_amounts(0, 3).error(), "Loan total must be positive (got 0)");
}

TEST(LoanSchedule, DueDatesAreCountedFromTheStartWithTheDayClamped) {
  using Dates = std::vector<std::string>;
  // The first instalment falls on the start date itself. Counting each date from the one before
  // would carry February's 28 forward and give 2025-03-28 instead of 2025-03-31.
  EXPECT_EQ(loan_due_dates(date("2025-01-31"), 4).value(),
            (Dates{"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30"}));
  EXPECT_EQ(loan_due_dates(date("2024-01-31"), 3).value(), (Dates{"2024-01-31", "2024-02-29", "2024-03-31"}));
  EXPECT_EQ(loan_due_dates(date("2023-01-31"), 2).value(), (Dates{"2023-01-31", "2023-02-28"}));
  EXPECT_EQ(loan_due_dates(date("2025-11-30"), 3).value(), (Dates{"2025-11-30", "2025-12-30", "2026-01-30"}));
  EXPECT_EQ(loan_due_dates(date("2025-01-31"), 0).error(), "Due dates require at least 1 installment (got 0)");
}

TEST(LoanSchedule, AddMonthsClampedAcrossYearsAndLeapDays) {
  struct Case {
    const char* from;
    std::int64_t months;
    const char* to;
  };
  for (const Case& c : std::vector<Case>{{"2025-06-30", 1, "2025-07-30"},
                                         {"2025-07-30", 1, "2025-08-30"},
                                         {"2024-02-29", 12, "2025-02-28"},
                                         {"2000-01-31", 1, "2000-02-29"},  // divisible by 400
                                         {"1900-01-31", 1, "1900-02-28"},  // by 100 only
                                         {"2025-12-15", 1, "2026-01-15"},
                                         {"2025-03-31", -1, "2025-02-28"},
                                         {"2025-01-10", -13, "2023-12-10"},
                                         {"2025-05-31", 0, "2025-05-31"}}) {
    // Negative months must borrow from the year: 13 months back from January 2025 is December
    // 2023.
    EXPECT_EQ(format_iso_date(add_months_clamped(date(c.from), c.months)), c.to) << c.from << " + " << c.months;
  }
}

TEST(LoanSchedule, DatesAreReadTrimmedAndQuotedAsReceived) {
  EXPECT_EQ(parse_loan_date(" 2025-05-01 ").value(), date("2025-05-01"));
  EXPECT_EQ(parse_loan_date("\t2025-05-01\xC2\xA0").value(), date("2025-05-01"));  // Unicode no-break space
  for (const std::string text : {"2025-02-30", "2025-13-01", "2025-5-1", "abc", "", " 2025-02-30"}) {
    // The message quotes the text before trimming, so the last case keeps its leading space.
    // "2025-5-1" is refused because month and day need two digits.
    EXPECT_EQ(parse_loan_date(text).error(),
              "Invalid date '" + text + "' (expected YYYY-MM-DD): not a calendar date");
  }
}

TEST(LoanSchedule, TheDefaultStartIsTheFirstOfNextMonth) {
  // The day of the month must not affect the answer, and December must carry into the next year.
  for (int day = 1; day <= 31; ++day) {
    EXPECT_EQ(next_month_start(Date{2025, 12, day}), "2026-01-01") << day;
  }
  EXPECT_EQ(next_month_start(Date{2024, 1, 31}), "2024-02-01");
  // The year is padded to four digits.
  EXPECT_EQ(next_month_start(Date{812, 6, 3}), "0812-07-01");
}

}  // namespace
}  // namespace mt::payroll
