// payroll_preview through the running program, on rows written by SQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "payroll_preview_fixture.hpp"

namespace mt::payroll {
namespace {

using namespace mt::testing;

TEST_F(PayrollPreview, RangeChecksComeFirstWithTheirTexts) {
  struct Case {
    std::string start, end, error;  // no error: accepted
  };
  const std::vector<Case> cases = {
      {"2024-01-01", "2025-02-04", ""},
      {"2024-01-01", "2025-02-05", "Period too long (max 400 days)"},
      {"2025-03-01", "2025-03-01", ""},
      {"2025-03-01", "2025-02-28", "End date must be on or after start date"},
      {"2025-3-1", "2025-03-31", "Invalid start date: \"2025-3-1\""},
      {"2025-3-1", "not a date", "Invalid start date: \"2025-3-1\""},
      {"2025-03-01", "2025-3-31", "Invalid end date: \"2025-3-31\""},
  };
  for (const auto& c : cases) {
    const json reply = preview(c.start, c.end);
    if (c.error.empty()) {
      EXPECT_TRUE(reply.contains("ok")) << c.start << " " << c.end << ": " << reply.dump();
    } else {
      EXPECT_EQ(reply, json({{"err", c.error}})) << c.start << " " << c.end;
    }
  }
}

TEST_F(PayrollPreview, AnAdjustmentMissingAFieldFailsBeforeAnyRead) {
  json incomplete = adjustment(1, "Bonus", "earning", "fixed", 100, 0);
  incomplete.erase("rate_bp");
  ASSERT_EQ(::unlink(database_path().c_str()), 0);  // a read would fail to connect
  const json reply = preview("2025-03-01", "2025-03-31", json::array({incomplete}));
  EXPECT_EQ(reply, json({{"err", "invalid args `adjustments` for command `payroll_preview`: missing field `rate_bp`"}}));
}

TEST_F(PayrollPreview, AnAdjustmentsSavedIdentityIsIgnored) {
  employee(1, "Alice", "hourly", 6000, 0);
  json saved = adjustment(1, "Bonus", "earning", "fixed", 2500, 0);
  saved["id"] = 17;
  saved["period_id"] = 5;
  const json fresh = adjustment(1, "Bonus", "earning", "fixed", 2500, 0);
  const json with_saved = run("2025-03-01", "2025-03-31", json::array({saved}));
  EXPECT_EQ(with_saved, run("2025-03-01", "2025-03-31", json::array({fresh})));
  EXPECT_EQ((*entry_of(with_saved, 1))["gross_cents"], 2500);
}

TEST_F(PayrollPreview, HourlyPayPricesEachDaysRegularAndOvertimeMinutes) {
  employee(1, "Alice", "hourly", 6000, 0);
  punched_session(1, "2025-03-03", 540, "2025-03-03 08:00:00", "2025-03-03 17:00:00");
  expected_day(1, "2025-03-03", 480);
  employee(2, "Bob", "hourly", 100, 0);
  session(2, "2025-03-04", 7);
  session(2, "2025-03-05", 7);

  const json computation = run("2025-03-01", "2025-03-31");
  const json& alice = *entry_of(computation, 1);
  EXPECT_EQ(alice["minutes_regular"], 480);
  EXPECT_EQ(alice["minutes_overtime"], 60);
  EXPECT_EQ(alice["days_present"], 1);
  EXPECT_EQ(*line_of(alice, "regular_hours"),
            json::parse(R"({"id":0,"entry_id":0,"item_id":null,"description":"regular_hours","kind":"earning",)"
                        R"("amount_cents":48000,"basis":"480 min"})"));
  EXPECT_EQ((*line_of(alice, "overtime"))["amount_cents"], 9000);
  EXPECT_EQ((*line_of(alice, "overtime"))["basis"], "60 min @ 150%");
  EXPECT_EQ(alice["gross_cents"], 57000);
  EXPECT_EQ(alice["net_cents"], 57000);
  EXPECT_EQ(alice["payment_status"], "unpaid");

  // Rounded per day: 7 minutes at 100 an hour is 12 each day, not 23 for 14.
  const json& bob = *entry_of(computation, 2);
  EXPECT_EQ((*line_of(bob, "regular_hours"))["amount_cents"], 24);
  EXPECT_EQ((*line_of(bob, "regular_hours"))["basis"], "14 min");
}

// A day built into sessions earns overtime only when it is complete (every
// punch paired, a check-out) and its evaluation expects work of it: the
// minutes worked beyond that expectation, whatever the sessions store. The
// hourly are paid them at the overtime rate; the salaried have them counted.
TEST_F(PayrollPreview, OvertimeOfASessionDayIsTheTimeWorkedBeyondTheDaysExpectation) {
  struct Case {
    std::string name;
    std::function<void(std::int64_t uid)> day;
    std::int64_t regular, overtime;
  };
  const std::string date = "2025-03-03";
  const std::vector<Case> cases = {
      {"beyond the expectation, check-out spelt with a T",
       [&](std::int64_t uid) {
         punched_session(uid, date, 570, "2025-03-03 08:00:00", "2025-03-03T17:30:00");
         expected_day(uid, date, 480);
       },
       480, 90},
      {"two sessions summed before the expectation",
       [&](std::int64_t uid) {
         punched_session(uid, date, 240, "2025-03-03T08:00:00", "2025-03-03T12:00:00");
         punched_session(uid, date, 300, "2025-03-03 13:00:00", "2025-03-03 18:00:00");
         expected_day(uid, date, 480);
       },
       480, 60},
      {"a stored overtime figure without an evaluation counts for nothing",
       [&](std::int64_t uid) { punched_session(uid, date, 570, "2025-03-03 08:00:00", "2025-03-03 17:30:00", 90); },
       570, 0},
      {"an expectation of 0",
       [&](std::int64_t uid) {
         punched_session(uid, date, 570, "2025-03-03 08:00:00", "2025-03-03 17:30:00");
         expected_day(uid, date, 0);
       },
       570, 0},
      {"a second session still waiting for its check-out",
       [&](std::int64_t uid) {
         punched_session(uid, date, 570, "2025-03-03 08:00:00", "2025-03-03 17:30:00");
         punched_session(uid, date, std::nullopt, "2025-03-03 19:00:00", "");
         expected_day(uid, date, 480);
       },
       570, 0},
      {"a short day",
       [&](std::int64_t uid) {
         punched_session(uid, date, 420, "2025-03-03 08:00:00", "2025-03-03 15:00:00");
         expected_day(uid, date, 480);
       },
       420, 0},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM users; DELETE FROM attendance_sessions; DELETE FROM attendance_day_evaluations; "
        "DELETE FROM attendance");
    employee(1, "Hourly", "hourly", 6000, 0);
    employee(2, "Salaried", "salary", 0, 310000);
    c.day(1);
    c.day(2);
    const json computation = run("2025-03-01", "2025-03-31");
    const json& hourly = *entry_of(computation, 1);
    EXPECT_EQ(hourly["minutes_regular"], c.regular) << c.name;
    EXPECT_EQ(hourly["minutes_overtime"], c.overtime) << c.name;
    // 60 an hour, and half as much again for overtime.
    EXPECT_EQ(hourly["gross_cents"], c.regular * 100 + c.overtime * 150) << c.name;
    const json* overtime_line = line_of(hourly, "overtime");
    if (c.overtime == 0) {
      EXPECT_EQ(overtime_line, nullptr) << c.name;
    } else {
      ASSERT_NE(overtime_line, nullptr) << c.name;
      EXPECT_EQ((*overtime_line)["basis"], std::to_string(c.overtime) + " min @ 150%") << c.name;
    }
    const json& salaried = *entry_of(computation, 2);
    EXPECT_EQ(salaried["minutes_regular"], c.regular) << c.name;
    EXPECT_EQ(salaried["minutes_overtime"], c.overtime) << c.name;
    EXPECT_EQ(line_of(salaried, "overtime"), nullptr) << c.name;
    EXPECT_EQ(salaried["gross_cents"], 310000) << c.name;
  }
}

TEST_F(PayrollPreview, SalaryIsEachMonthsShareAtTheRateInForce) {
  employee(1, "Raised", "salary", 0, 310000);
  history(1, "salary", 0, 300000, "2024-01-01");
  history(1, "salary", 0, 310000, "2024-01-25");
  employee(2, "Steady", "salary", 0, 300000);

  const json january = run("2024-01-15", "2024-01-31");
  const json& raised = *entry_of(january, 1);
  EXPECT_EQ((*line_of(raised, "salary"))["amount_cents"], 166774);  // 96774 + 70000
  EXPECT_EQ((*line_of(raised, "salary"))["basis"], "2024-01-15 \u2013 2024-01-31");

  const json two_months = run("2024-01-01", "2024-02-29");
  EXPECT_EQ((*entry_of(two_months, 2))["gross_cents"], 600000);
}

// A run from day N of a month to the day before day N of the next (to the
// month's last day when N is 1) is one month's pay for an unchanged salary;
// a salary that changes within it goes by the run's own days. Other runs go
// by each calendar month's share.
TEST_F(PayrollPreview, AnUnchangedSalaryIsPaidWholeOverARunFromDayNToDayNMinusOneOfTheNextMonth) {
  const auto none = [] {};
  const std::vector<SalaryRun> cases = {
      {"16 Nov to 15 Dec", "2025-11-16", "2025-12-15", none, 550000},
      {"16 Jan to 15 Feb", "2025-01-16", "2025-02-15", none, 550000},
      {"16 Jan to 15 Feb of a leap year", "2024-01-16", "2024-02-15", none, 550000},
      {"16 Dec to 15 Jan, across the year", "2025-12-16", "2026-01-15", none, 550000},
      {"28 Jan to 27 Feb", "2025-01-28", "2025-02-27", none, 550000},
      {"the same amount stored again within the run",
       "2025-11-16", "2025-12-15", [this] { history(1, "salary", 0, 550000, "2025-12-01"); }, 550000},
      {"a whole February", "2025-02-01", "2025-02-28", none, 550000},
      {"a whole February of a leap year", "2024-02-01", "2024-02-29", none, 550000},
      {"29 Jan to 28 Feb", "2025-01-29", "2025-02-28", none, 550000},
      {"29 Feb to 28 Mar of a leap year", "2024-02-29", "2024-03-28", none, 550000},
      // 16 of March's 31 days and 14 of April's 30.
      {"16 Mar to 14 Apr, a day short", "2025-03-16", "2025-04-14", none, 283871 + 256667},
      {"16 Nov to 16 Dec, a day long", "2025-11-16", "2025-12-16", none, 275000 + 283871},
      {"1 Feb to 27 Feb", "2025-02-01", "2025-02-27", none, 530357},
      // Days before the first salaried record pay nothing; then 26 of the
      // run's 30 days.
      {"a joiner from 20 Nov",
       "2025-11-16", "2025-12-15",
       [this] {
         sql("UPDATE users SET monthly_salary_cents = 0 WHERE uid = 1");
         history(1, "salary", 0, 550000, "2025-11-20");
       },
       476667},
      {"a raise to 6 000 from 1 Dec",
       "2025-11-16", "2025-12-15",
       [this] {
         history(1, "salary", 0, 550000, "2025-01-01");
         history(1, "salary", 0, 600000, "2025-12-01");
       },
       275000 + 300000},
  };
  expect_salary_lines(550000, cases);
}

// Runs that start on day 29, 30 or 31, or on the 1st after a month without
// that day, are pay months too: an unchanged salary is paid whole, and one
// month's runs back to back pay one salary each.
TEST_F(PayrollPreview, ARunFromAnyDayOfTheMonthThatIsOnePayMonthPaysAnUnchangedSalaryWhole) {
  const auto none = [] {};
  const std::vector<SalaryRun> cases = {
      {"29 Jan to 28 Feb", "2025-01-29", "2025-02-28", none, 310000},
      {"30 Jan to 28 Feb", "2025-01-30", "2025-02-28", none, 310000},
      {"31 Jan to 28 Feb", "2025-01-31", "2025-02-28", none, 310000},
      {"30 Jan to 29 Feb of a leap year", "2024-01-30", "2024-02-29", none, 310000},
      {"1 to 30 Mar after 31 Jan to 28 Feb", "2025-03-01", "2025-03-30", none, 310000},
      {"31 Mar to 30 Apr", "2025-03-31", "2025-04-30", none, 310000},
      {"31 Dec to 30 Jan", "2025-12-31", "2026-01-30", none, 310000},
      {"29 Apr to 28 May", "2025-04-29", "2025-05-28", none, 310000},
      // 16 of the run's 31 days at 3 100 and 15 at 3 200.
      {"a raise to 3 200 from 1 Feb in 16 Jan to 15 Feb",
       "2025-01-16", "2025-02-15",
       [this] {
         history(1, "salary", 0, 310000, "2025-01-01");
         history(1, "salary", 0, 320000, "2025-02-01");
       },
       160000 + 154839},
      // 15 of the run's 31 days.
      {"a joiner from 1 Feb in 16 Jan to 15 Feb",
       "2025-01-16", "2025-02-15",
       [this] {
         sql("UPDATE users SET monthly_salary_cents = 0 WHERE uid = 1");
         history(1, "salary", 0, 310000, "2025-02-01");
       },
       150000},
      // Not one pay month: 20 of March's 31 days, as before.
      {"1 to 20 Mar", "2025-03-01", "2025-03-20", none, 200000},
      // Not one pay month: 2 of January's 31 days and 27 of February's 28.
      {"30 Jan to 27 Feb", "2025-01-30", "2025-02-27", none, 20000 + 298929},
  };
  expect_salary_lines(310000, cases);
}

TEST_F(PayrollPreview, TwelveBackToBackPayMonthsPayTwelveSalaries) {
  struct Chain {
    std::string name;
    std::vector<std::pair<std::string, std::string>> runs;
  };
  const std::vector<Chain> chains = {
      {"from 31 Jan 2025",
       {{"2025-01-31", "2025-02-28"}, {"2025-03-01", "2025-03-30"}, {"2025-03-31", "2025-04-30"},
        {"2025-05-01", "2025-05-30"}, {"2025-05-31", "2025-06-30"}, {"2025-07-01", "2025-07-30"},
        {"2025-07-31", "2025-08-30"}, {"2025-08-31", "2025-09-30"}, {"2025-10-01", "2025-10-30"},
        {"2025-10-31", "2025-11-30"}, {"2025-12-01", "2025-12-30"}, {"2025-12-31", "2026-01-30"}}},
      {"from 29 Jan 2025",
       {{"2025-01-29", "2025-02-28"}, {"2025-03-01", "2025-03-28"}, {"2025-03-29", "2025-04-28"},
        {"2025-04-29", "2025-05-28"}, {"2025-05-29", "2025-06-28"}, {"2025-06-29", "2025-07-28"},
        {"2025-07-29", "2025-08-28"}, {"2025-08-29", "2025-09-28"}, {"2025-09-29", "2025-10-28"},
        {"2025-10-29", "2025-11-28"}, {"2025-11-29", "2025-12-28"}, {"2025-12-29", "2026-01-28"}}},
  };
  employee(1, "Salma", "salary", 0, 310000);
  for (const auto& chain : chains) {
    std::int64_t total = 0;
    std::int64_t days = 0;
    for (std::size_t i = 0; i < chain.runs.size(); ++i) {
      const auto& [start, end] = chain.runs[i];
      const auto first = *parse_iso_date(start);
      const auto last = *parse_iso_date(end);
      if (i > 0) {
        EXPECT_EQ(parse_iso_date(chain.runs[i - 1].second)->plus_days(1), first) << chain.name << ": " << start;
      }
      days += last.days_since_epoch() - first.days_since_epoch() + 1;
      const std::int64_t gross = (*entry_of(run(start, end), 1))["gross_cents"];
      EXPECT_EQ(gross, 310000) << chain.name << ": " << start << " to " << end;
      total += gross;
    }
    EXPECT_EQ(days, 365) << chain.name;
    EXPECT_EQ(total, 12 * 310000) << chain.name;
  }
}

TEST_F(PayrollPreview, StoredHistoryOfTheBaselinesDateWinsOverTheEmployeesCurrentPay) {
  employee(1, "Hana", "hourly", 6000, 0);
  history(1, "hourly", 5000, 0, "1970-01-01");
  history(1, "hourly", 6000, 0, "2025-06-01");
  session(1, "2025-05-05", 480);
  const json computation = run("2025-05-01", "2025-05-31");
  const json& entry = *entry_of(computation, 1);
  EXPECT_EQ(entry["gross_cents"], 40000);
}

TEST_F(PayrollPreview, TheCurrentPayPricesDaysBeforeTheFirstRecord) {
  employee(1, "Hana", "hourly", 6000, 0);
  history(1, "hourly", 7000, 0, "2025-05-10");
  session(1, "2025-05-05", 60);
  session(1, "2025-05-12", 60);
  EXPECT_EQ((*entry_of(run("2025-05-01", "2025-05-31"), 1))["gross_cents"], 13000);
}

// An employee added with a hire date and no pay, then set up through the
// pay set-up command with the hire date as the start, as the pay editor
// does for a first set-up.
class JoinerPay : public PayrollPreview {
 protected:
  void joiner(std::int64_t uid, const std::string& name, const std::optional<std::string>& hire_date) {
    sql("INSERT INTO users (uid, user_id, name, hire_date) VALUES (" + std::to_string(uid) + ", '" +
        std::to_string(uid) + "', '" + name + "', " + (hire_date ? "'" + *hire_date + "'" : "NULL") + ")");
  }

  void set_up(std::int64_t uid, const std::string& pay_mode, std::int64_t hourly, std::int64_t monthly,
              const std::string& from) {
    const json reply = program.call("salary_history_add", json{{"input", json{{"user_id", uid},
                                                                              {"pay_mode", pay_mode},
                                                                              {"hourly_rate_cents", hourly},
                                                                              {"monthly_salary_cents", monthly},
                                                                              {"effective_from", from},
                                                                              {"reason", "Initial setup"}}}});
    ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  }
};

// Days before the hire date that no stored record covers pay nothing, and the
// owner is told so; a hire date that an earlier version or a hand-made file
// stored in another spelling reads the same. Without a readable hire date the
// current pay prices them as before, and a stored text that does not read is
// named.
TEST_F(JoinerPay, ASalariedJoinerIsPaidFromTheHireDate) {
  const std::string cut = "Nadia (1): paid from the hire date 2025-06-10 \u2014 the run's days before it are not paid";
  const auto unreadable = [](const std::string& text) {
    return "Nadia (1): the hire date \"" + text + "\" does not read as a date \u2014 paid as if none were set";
  };
  // Days before the hire date that a pay record covers are paid: the owner is
  // told from when, and only the days before that are named as unpaid.
  const auto paid_before = [](const std::string& from) {
    return "Nadia (1): paid from " + from + ", before the hire date 2025-06-10, by the pay record of that date \u2014 "
           "the run's days before it are not paid";
  };
  struct Case {
    std::string name;
    std::optional<std::string> hire_date;
    std::function<void()> earlier_history;
    std::int64_t june, may;
    std::string june_issue, may_issue;  // the run's one issue; empty: none
  };
  const auto none = [] {};
  const std::vector<Case> cases = {
      // 21 of June's 30 days.
      {"hired on the 10th", "2025-06-10", none, 252000, 0, cut, cut},
      {"a hire date with blanks around it", " 2025-06-10 ", none, 252000, 0, cut, cut},
      {"a one-digit month", "2025-6-10", none, 252000, 0, cut, cut},
      {"a midnight time after a blank", "2025-06-10 00:00:00", none, 252000, 0, cut, cut},
      {"a time after a T", "2025-06-10T08:00:00", none, 252000, 0, cut, cut},
      {"a short time", "2025-6-10 8:00", none, 252000, 0, cut, cut},
      {"no hire date", std::nullopt, none, 360000, 360000, "", ""},
      {"an empty hire date", "", none, 360000, 360000, "", ""},
      {"a blank hire date", "  ", none, 360000, 360000, "", ""},
      {"a hire date that is no day", "2025-06-31", none, 360000, 360000, unreadable("2025-06-31"),
       unreadable("2025-06-31")},
      {"a hire date that is not a date", "June", none, 360000, 360000, unreadable("June"), unreadable("June")},
      {"a day-first date", "10/06/2025", none, 360000, 360000, unreadable("10/06/2025"), unreadable("10/06/2025")},
      {"a date with something after it", "2025-06-10 noon", none, 360000, 360000, unreadable("2025-06-10 noon"),
       unreadable("2025-06-10 noon")},
      // A record stored before the hire date keeps its days: 12 of May's 31
      // at 3 000.00, the rest of May before the record unpaid.
      {"a record dated before the hire date", "2025-06-10", [this] { history(1, "salary", 0, 300000, "2025-05-20"); },
       90000 + 252000, 116129, "", paid_before("2025-05-20")},
      // 26 of June's 30 days from the record; June's first four unpaid, and
      // May, all before the record.
      {"a record from five days before the hire date", "2025-06-10",
       [this] { history(1, "salary", 0, 360000, "2025-06-05"); }, 312000, 0, paid_before("2025-06-05"),
       paid_before("2025-06-05")},
      {"a record from the run's first day", "2025-06-10", [this] { history(1, "salary", 0, 360000, "2025-06-01"); },
       360000, 0, "", paid_before("2025-06-01")},
  };
  const auto issues = [](const std::string& message) {
    if (message.empty()) return json::array();
    const std::string code = message.find("does not read as a date") != std::string::npos ? "unreadable_hire_date"
                                                                                        : "paid_from_hire_date";
    return json::array({json{{"code", code}, {"user_id", 1}, {"message", message}}});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM users; DELETE FROM salary_history");
    joiner(1, "Nadia", c.hire_date);
    c.earlier_history();
    set_up(1, "salary", 0, 360000, "2025-06-10");

    const json june = run("2025-06-01", "2025-06-30");
    EXPECT_EQ((*entry_of(june, 1))["gross_cents"], c.june);
    EXPECT_EQ(june["issues"], issues(c.june_issue));
    const json may = run("2025-05-01", "2025-05-31");
    EXPECT_EQ((*entry_of(may, 1))["gross_cents"], c.may);
    EXPECT_EQ(may["issues"], issues(c.may_issue));
  }
}

// Pay set up on the employee's own row alone, as a hire date stored by an
// earlier version: the joiner is paid from the hire date in any spelling,
// and a mistyped year that leaves the whole month unpaid is named, not paid
// 0 in silence. Both are warnings: the month is saved with them.
TEST_F(JoinerPay, AHireDateInAnEarlierSpellingPaysFromItAndOneThatCutsDaysIsNamedButSaves) {
  const std::vector<std::pair<std::string, std::int64_t>> joiners = {
      {"2025-6-10", 252000}, {"2025-06-10 00:00:00", 252000}, {"2052-06-10", 0}};
  std::int64_t uid = 0;
  for (const auto& [hire_date, june] : joiners) {
    ++uid;
    sql("INSERT INTO users (uid, user_id, name, pay_mode, monthly_salary_cents, hire_date) VALUES (" +
        std::to_string(uid) + ", '" + std::to_string(uid) + "', 'Joiner " + std::to_string(uid) +
        "', 'salary', 360000, '" + hire_date + "')");
  }
  const json computation = run("2025-06-01", "2025-06-30");
  for (std::int64_t n = 1; n <= 3; ++n) EXPECT_EQ((*entry_of(computation, n))["gross_cents"], joiners[n - 1].second);
  EXPECT_EQ(computation["issues"], json::parse(R"([
    {"code":"paid_from_hire_date","user_id":1,
     "message":"Joiner 1 (1): paid from the hire date 2025-06-10 \u2014 the run's days before it are not paid"},
    {"code":"paid_from_hire_date","user_id":2,
     "message":"Joiner 2 (2): paid from the hire date 2025-06-10 \u2014 the run's days before it are not paid"},
    {"code":"paid_from_hire_date","user_id":3,
     "message":"Joiner 3 (3): paid from the hire date 2052-06-10 \u2014 the run's days before it are not paid"}])"));

  sql("INSERT INTO users (uid, user_id, name, pay_mode, monthly_salary_cents, hire_date) "
      "VALUES (4, '4', 'Typed', 'salary', 360000, '10/06/2025')");
  const json generated = program.call("payroll_generate", json{{"startDate", "2025-06-01"},
                                                               {"endDate", "2025-06-30"},
                                                               {"name", nullptr},
                                                               {"notes", nullptr},
                                                               {"adjustments", json::array()},
                                                               {"userIds", nullptr}});
  ASSERT_TRUE(generated.contains("ok")) << generated.dump();
  EXPECT_EQ(generated["ok"]["period"]["gross_cents"], 252000 + 252000 + 0 + 360000);
}

TEST_F(JoinerPay, AnHourlyJoinerIsPaidOnlyForTheDaysWorkedFromTheHireDate) {
  joiner(1, "Karim", "2025-06-10");
  session(1, "2025-06-03", 480);  // a trial day before the hire date
  session(1, "2025-06-12", 480);
  session(1, "2025-06-16", 240);
  leave(1, "2025-06-05", "2025-06-05", "paid");
  set_up(1, "hourly", 6000, 0, "2025-06-10");

  const json june = run("2025-06-01", "2025-06-30");
  const json& entry = *entry_of(june, 1);
  EXPECT_EQ(entry["gross_cents"], 48000 + 24000);
  EXPECT_EQ((*line_of(entry, "regular_hours"))["amount_cents"], 72000);
  EXPECT_EQ(line_of(entry, "paid_leave"), nullptr);
  const json cut = json::parse(R"([{"code":"paid_from_hire_date","user_id":1,
    "message":"Karim (1): paid from the hire date 2025-06-10 \u2014 the run's days before it are not paid"}])");
  EXPECT_EQ(june["issues"], cut);
  const json may = run("2025-05-01", "2025-05-31");
  EXPECT_EQ((*entry_of(may, 1))["gross_cents"], 0);
  EXPECT_EQ(may["issues"], cut);
}

// The hours lines state the minutes they pay: a trial day before the hire
// date counts among the minutes worked, but pays nothing.
TEST_F(JoinerPay, AJoinersHoursLinesStateTheMinutesTheyPay) {
  joiner(1, "Karim", "2025-06-10");
  punched_session(1, "2025-06-03", 540, "2025-06-03 08:00:00", "2025-06-03 17:00:00");
  expected_day(1, "2025-06-03", 480);
  punched_session(1, "2025-06-12", 570, "2025-06-12 08:00:00", "2025-06-12T17:30:00");
  expected_day(1, "2025-06-12", 480);
  set_up(1, "hourly", 6000, 0, "2025-06-10");

  const json june = run("2025-06-01", "2025-06-30");
  const json& entry = *entry_of(june, 1);
  EXPECT_EQ(entry["minutes_regular"], 960);
  EXPECT_EQ(entry["minutes_overtime"], 150);
  EXPECT_EQ((*line_of(entry, "regular_hours"))["amount_cents"], 48000);
  EXPECT_EQ((*line_of(entry, "regular_hours"))["basis"], "480 min");
  EXPECT_EQ((*line_of(entry, "overtime"))["amount_cents"], 13500);
  EXPECT_EQ((*line_of(entry, "overtime"))["basis"], "90 min @ 150%");
}

// A pay month from the 16th holding the hire date: the joiner's days are
// shares of the run's own 31 days.
TEST_F(JoinerPay, AJoinerHiredWithinAPayMonthIsPaidItsDaysOfIt) {
  joiner(1, "Nadia", "2025-06-10");
  set_up(1, "salary", 0, 310000, "2025-06-10");
  // 10 to 15 June: 6 of the 31 days from 16 May to 15 June.
  EXPECT_EQ((*entry_of(run("2025-05-16", "2025-06-15"), 1))["gross_cents"], 60000);
  EXPECT_EQ((*entry_of(run("2025-06-16", "2025-07-15"), 1))["gross_cents"], 310000);
}

TEST_F(PayrollPreview, ALateSessionOfAShiftWithUnreadableTimesStillPreviews) {
  employee(1, "Hana", "salary", 0, 310000);
  sql("UPDATE shift_defs SET start_time = '25:00' WHERE id = 1");
  sql("INSERT INTO attendance_sessions (user_id, shift_id, work_date, duration_minutes, late_minutes, "
      "scheduled_minutes) VALUES ('1', 1, '2025-03-03', 450, 16, 450)");
  const json reply = preview("2025-03-01", "2025-03-31");
  ASSERT_TRUE(reply.contains("ok")) << reply.dump();
  EXPECT_EQ((*entry_of(reply["ok"], 1))["minutes_regular"], 450);
}

TEST_F(PayrollPreview, PayItemsByTheirModeAndWindow) {
  employee(1, "Salma", "salary", 0, 123456);
  item(1, "Bonus", "earning", "percentage", 0, 1000);
  assign(1, 1, "2024-12-01");
  employee(2, "Hours", "hourly", 6000, 0);
  session(2, "2025-01-06", 90);
  item(2, "Meal", "earning", "per_hour", 1000, 0);
  assign(2, 2, "2025-01-01", "2025-01-31");
  item(3, "Zeroed", "earning", "fixed", 500, 0);
  assign(2, 3, "2025-01-01", "NULL", "0");
  item(4, "Retired", "earning", "fixed", 700, 0, /*active=*/0);
  assign(2, 4, "2025-01-01");
  item(5, "Old", "earning", "fixed", 800, 0);
  assign(2, 5, "2024-01-01", "2024-12-31");
  item(6, "Uniform", "deduction", "fixed", 300, 0);
  assign(2, 6, "2025-01-15");

  const json computation = run("2025-01-01", "2025-01-31");
  const json& salma = *entry_of(computation, 1);
  EXPECT_EQ((*line_of(salma, "salary"))["amount_cents"], 123456);
  EXPECT_EQ(*line_of(salma, "Bonus"),
            json::parse(R"({"id":0,"entry_id":0,"item_id":1,"description":"Bonus","kind":"earning",)"
                        R"("amount_cents":12346,"basis":"10% of gross"})"));
  EXPECT_EQ(salma["gross_cents"], 135802);

  const json& hours = *entry_of(computation, 2);
  EXPECT_EQ((*line_of(hours, "Meal"))["amount_cents"], 1500);
  EXPECT_EQ((*line_of(hours, "Meal"))["basis"], "90 min");
  EXPECT_EQ(line_of(hours, "Zeroed"), nullptr);
  EXPECT_EQ(line_of(hours, "Retired"), nullptr);
  EXPECT_EQ(line_of(hours, "Old"), nullptr);
  EXPECT_EQ((*line_of(hours, "Uniform"))["kind"], "deduction");
  EXPECT_EQ(hours["gross_cents"], 9000 + 1500);
  EXPECT_EQ(hours["deductions_cents"], 300);
  EXPECT_EQ(hours["net_cents"], 9000 + 1500 - 300);
}

TEST_F(PayrollPreview, AdjustmentsArePricedOnBasePayAndRefusedForEmployeesOutsideTheRun) {
  employee(1, "Salma", "salary", 0, 123456);
  const json adjustments = json::array({adjustment(1, "Bonus", "earning", "percentage", 0, 1000),
                                        adjustment(1, "Advance", "deduction", "fixed", 5000, 0),
                                        adjustment(9, "Bonus", "earning", "fixed", 1000, 0)});
  const json computation = run("2025-01-01", "2025-01-31", adjustments, json::array({1}));
  const json& salma = *entry_of(computation, 1);
  EXPECT_EQ(*line_of(salma, "Bonus"),
            json::parse(R"({"id":0,"entry_id":0,"item_id":null,"description":"Bonus","kind":"earning",)"
                        R"("amount_cents":12346,"basis":"10% of gross"})"));
  EXPECT_EQ((*line_of(salma, "Advance"))["basis"], "fixed");
  EXPECT_EQ(salma["gross_cents"], 135802);
  EXPECT_EQ(salma["net_cents"], 135802 - 5000);
  EXPECT_EQ(salma["lines"].size(), 3u);
  EXPECT_EQ(computation["issues"],
            json::parse(R"([{"code":"other","user_id":9,"message":"Adjustment 'Bonus': user not included in this run"}])"));
  EXPECT_EQ(computation["entries"].size(), 1u);
}

TEST_F(PayrollPreview, AnEmployeeWithoutAUsableRateIsWarnedAndKeepsMinutesAndFixedItems) {
  sql("INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents) VALUES (7, '3', 'Employee C', 'hourly', 0)");
  sql("INSERT INTO attendance_sessions (user_id, work_date, duration_minutes) VALUES ('3', '2025-03-05', 300)");
  item(1, "Transport", "earning", "fixed", 2000, 0);
  assign(7, 1, "2025-01-01");
  const json computation = run("2025-03-01", "2025-03-31");
  EXPECT_EQ(computation["issues"],
            json::parse(R"([{"code":"missing_rate","user_id":7,"message":"Employee C (3): no usable pay rate from 2025-03-01"}])"));
  const json& entry = *entry_of(computation, 7);
  EXPECT_EQ(entry["minutes_regular"], 300);
  EXPECT_EQ(entry["days_present"], 1);
  EXPECT_EQ(entry["lines"].size(), 1u);
  EXPECT_EQ(entry["lines"][0]["description"], "Transport");
  EXPECT_EQ(entry["gross_cents"], 2000);
}

// Each employee is told the punches the pairing behind their hours left
// alone, to the minute: raw punches for one without sessions, derived
// sessions for one with them (whose own raw punches then do not count).
// Punches no run has seen, and a session holding a time without its punch,
// are named as well.
TEST_F(PayrollPreview, PunchesLeftUnpairedAreAWarningNamingThem) {
  employee(1, "Raw", "hourly", 6000, 0);
  punch(1, "2025-03-03 08:00:00");
  punch(1, "2025-03-03 17:00:00");
  punch(1, "2025-03-05 08:00:00");
  punch(1, "2025-03-10 09:00:00");
  punch(1, "2025-02-27 09:00:00");  // before the run
  employee(2, "Derived", "hourly", 6000, 0);
  session(2, "2025-03-20", 480);
  sql("INSERT INTO attendance_sessions (user_id, work_date, check_in, duration_minutes) VALUES "
      "('2', '2025-03-21', '2025-03-21 08:00:00', NULL), ('2', '2025-04-02', '2025-04-02 08:00:00', NULL)");
  sql("INSERT INTO attendance_sessions (user_id, work_date, shift_id, duration_minutes, status) VALUES "
      "('2', '2025-03-24', NULL, NULL, 'ABSENT')");
  punch(2, "2025-03-12 08:00:00");  // raw, but the sessions decide this employee's hours
  employee(3, "Complete", "hourly", 6000, 0);
  session(3, "2025-03-20", 480);

  const json computation = run("2025-03-01", "2025-03-31");
  EXPECT_EQ(computation["issues"], json::parse(R"([
    {"code":"incomplete_days","user_id":2,
     "message":"Derived (2): punch without its pair at 2025-03-21 08:00 \u2014 no hours counted for those punches"},
    {"code":"attendance_not_current","user_id":2,
     "message":"Derived (2): new punches on 2025-03-12 \u2014 not counted until those days are recalculated"},
    {"code":"attendance_not_current","user_id":2,
     "message":"Derived (2): a punch moved or removed on 2025-03-21 \u2014 paid as last calculated until those days are recalculated"},
    {"code":"incomplete_days","user_id":1,
     "message":"Raw (1): punch without its pair at 2025-03-05 08:00, 2025-03-10 09:00 \u2014 no hours counted for those punches"},
    {"code":"attendance_not_current","user_id":1,
     "message":"Raw (1): new punches on 2025-03-03, 2025-03-05, 2025-03-10 \u2014 not counted until those days are recalculated"}
  ])"));
  EXPECT_EQ(entry_of(computation, 1)->at("minutes_regular"), 480);
}

// Without a shift, an early worker's noon check-out pairs with the next
// dawn's check-in into a session longer than a shift. The run leaves those
// minutes out and names the days until the administrator approves one; the
// raw punches are not paired again behind it.
TEST_F(PayrollPreview, SessionsAwaitingReviewArePaidOnlyOnceApproved) {
  employee(1, "Early", "hourly", 6000, 0);
  for (const char* at : {"2025-03-03 04:02:00", "2025-03-03 12:02:00", "2025-03-04T04:02:00", "2025-03-04T12:02:00",
                         "2025-03-05 04:02:00", "2025-03-05 12:02:00"})
    punch(1, at);
  employee(2, "Day", "hourly", 6000, 0);
  punch(2, "2025-03-03 10:00:00");
  punch(2, "2025-03-03 18:00:00");
  const auto recalculate = [&] { derive_sessions("2025-03-03", "2025-03-05"); };
  recalculate();

  json computation = run("2025-03-03", "2025-03-05");
  EXPECT_EQ(computation["issues"], json::parse(R"([
    {"code":"incomplete_days","user_id":1,
     "message":"Early (1): punch without its pair at 2025-03-05 12:02 \u2014 no hours counted for those punches"},
    {"code":"awaiting_review","user_id":1,
     "message":"Early (1): session awaiting review on 2025-03-03, 2025-03-04 \u2014 no hours counted until it is approved in Timesheets"}
  ])"));
  EXPECT_EQ(worked(*entry_of(computation, 1)), 0);
  EXPECT_EQ(entry_of(computation, 1)->at("gross_cents"), 0);
  EXPECT_EQ(worked(*entry_of(computation, 2)), 480);

  const json pending = pending_reviews("2025-03-03", "2025-03-05");
  ASSERT_EQ(pending.size(), 2u) << pending.dump();
  EXPECT_EQ(pending[0]["work_date"], "2025-03-03");
  EXPECT_EQ(pending[0]["duration_minutes"], 960);
  approve(pending[0]["id"]);
  recalculate();  // the decision outlives a later run

  computation = run("2025-03-03", "2025-03-05");
  ASSERT_EQ(computation["issues"].size(), 2u) << computation["issues"].dump();
  EXPECT_EQ(computation["issues"][1]["message"],
            "Early (1): session awaiting review on 2025-03-04 \u2014 no hours counted until it is approved in Timesheets");
  const json& early = *entry_of(computation, 1);
  EXPECT_EQ(worked(early), 960);
  EXPECT_EQ(early["days_present"], 1);
  EXPECT_EQ(early["gross_cents"], 96000);
}

// A day whose only session the owner rejected is no day present, as
// Timesheets count it; a worked day beside it still is.
TEST_F(PayrollPreview, ADayWhoseSessionsWereAllRejectedIsNoDayPresent) {
  employee(1, "Hana", "hourly", 6000, 0);
  for (const char* at : {"2025-03-03 09:00:00", "2025-03-03 17:00:00", "2025-03-04 09:00:00", "2025-03-04T21:00:00"})
    punch(1, at);
  derive_sessions("2025-03-03", "2025-03-04");
  const json pending = pending_reviews("2025-03-03", "2025-03-04");
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  EXPECT_EQ(pending[0]["work_date"], "2025-03-04");
  review(pending[0]["id"], "reject");

  const json computation = run("2025-03-01", "2025-03-31");
  EXPECT_EQ(computation["issues"], json::array());
  const json& entry = *entry_of(computation, 1);
  EXPECT_EQ(worked(entry), 480);
  EXPECT_EQ(entry["days_present"], 1);
  const json timesheets = hours_summary("2025-03-01", "2025-03-31");
  ASSERT_EQ(timesheets.size(), 1u) << timesheets.dump();
  EXPECT_EQ(timesheets[0]["days_present"], entry["days_present"]);
}

// A planned day is measured against its own plan: the catalogue's On-call
// day (08:00-20:00) worked 07:58-20:03 is paid as worked, while a 10-hour
// shift worked 06:00-20:00 keeps its check-out and minutes but waits for
// review, named among the days awaiting it rather than as a punch without
// its pair, and is paid once approved.
TEST_F(PayrollPreview, APlannedDayPastItsPlanIsPaidOnceApprovedAndOneWithinItAsWorked) {
  employee(1, "On-call", "hourly", 6000, 0);
  employee(2, "Ten hours", "hourly", 6000, 0);
  sql("INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes) VALUES (10, 'Ten', '08:00', "
      "'18:00', 120)");
  sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (1, '2025-03-03', 4, 'scheduled'), "
      "(2, '2025-03-03', 10, 'scheduled')");
  for (const char* at : {"2025-03-03 07:58:00", "2025-03-03T20:03:00"}) punch(1, at);
  for (const char* at : {"2025-03-03 06:00:00", "2025-03-03 20:00:00"}) punch(2, at);
  const auto recalculate = [&] { derive_sessions("2025-03-03", "2025-03-03"); };
  recalculate();

  json computation = run("2025-03-03", "2025-03-03");
  EXPECT_EQ(computation["issues"], json::parse(R"([
    {"code":"awaiting_review","user_id":2,
     "message":"Ten hours (2): session awaiting review on 2025-03-03 \u2014 no hours counted until it is approved in Timesheets"}
  ])"));
  EXPECT_EQ(worked(*entry_of(computation, 1)), 725);
  EXPECT_GT(entry_of(computation, 1)->at("gross_cents").get<std::int64_t>(), 0);
  EXPECT_EQ(worked(*entry_of(computation, 2)), 0);
  EXPECT_EQ(entry_of(computation, 2)->at("gross_cents"), 0);

  const json pending = pending_reviews("2025-03-03", "2025-03-03");
  ASSERT_EQ(pending.size(), 1u) << pending.dump();
  EXPECT_EQ(pending[0]["check_out"], "2025-03-03 20:00:00");
  EXPECT_EQ(pending[0]["duration_minutes"], 840);
  approve(pending[0]["id"]);
  recalculate();  // the decision outlives a later run

  computation = run("2025-03-03", "2025-03-03");
  EXPECT_EQ(computation["issues"], json::array());
  EXPECT_EQ(worked(*entry_of(computation, 2)), 840);
  EXPECT_EQ(entry_of(computation, 2)->at("days_present"), 1);
  EXPECT_GT(entry_of(computation, 2)->at("gross_cents").get<std::int64_t>(), 0);
}

TEST_F(PayrollPreview, PunchesCountOnlyForEmployeesWithoutSessionsInTheRun) {
  sql("INSERT INTO app_settings (id, overtime_threshold) VALUES (1, 7.75)");
  employee(1, "Punches", "hourly", 6000, 0);
  punch(1, "2025-03-03 08:00:00");
  punch(1, "2025-03-03 17:00:00");
  employee(2, "Sessions", "hourly", 6000, 0);
  punch(2, "2025-03-03 08:00:00");
  punch(2, "2025-03-03 17:00:00");
  session(2, "2025-03-20", 60);

  const json computation = run("2025-03-01", "2025-03-31");
  const json& punches = *entry_of(computation, 1);
  EXPECT_EQ(punches["minutes_regular"], 465);
  EXPECT_EQ(punches["minutes_overtime"], 75);
  EXPECT_EQ(punches["days_present"], 1);
  const json& sessions = *entry_of(computation, 2);
  EXPECT_EQ(sessions["minutes_regular"], 60);
  EXPECT_EQ(sessions["minutes_overtime"], 0);
  EXPECT_EQ(sessions["days_present"], 1);
}

TEST_F(PayrollPreview, AnEmptySelectionHasNoEntriesButCountsTheWidenedWindowsPunches) {
  employee(1, "Alice", "hourly", 6000, 0);
  punch(1, "2025-02-27 23:00:00");  // two days before: outside
  punch(1, "2025-02-28 22:00:00");  // the day before
  punch(1, "2025-03-15T09:00:00");
  punch(1, "2025-04-01 06:00:00");  // the day after
  punch(1, "2025-04-02 06:00:00");  // outside
  const json computation = run("2025-03-01", "2025-03-31", json::array(), json::array());
  EXPECT_EQ(computation["entries"], json::array());
  EXPECT_EQ(computation["totals"], json::parse(R"({"employees":0,"gross_cents":0,"deductions_cents":0,"net_cents":0})"));
  EXPECT_EQ(computation["attendance_records"], 3);
  EXPECT_EQ(computation["period_name"], "");
  EXPECT_EQ(computation["currency"], "EGP");
}

TEST_F(PayrollPreview, EntriesSortByNameBytesAndARepeatedPreviewIsTheSame) {
  employee(1, "\u00c9mile", "hourly", 100, 0);
  employee(2, "alice", "hourly", 100, 0);
  employee(3, "Zed", "hourly", 100, 0);
  employee(4, "Bob", "salary", 0, 310000);
  session(1, "2025-03-03", 60);
  session(3, "2025-03-03", 120);
  const json first = preview("2025-03-01", "2025-03-31");
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  std::vector<std::string> names;
  for (const auto& entry : first["ok"]["entries"]) names.push_back(entry["user_name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Bob", "Zed", "alice", "\u00c9mile"}));
  EXPECT_EQ(first["ok"]["totals"]["employees"], 4);
  EXPECT_EQ(first["ok"]["totals"]["gross_cents"], 100 + 200 + 310000);
  EXPECT_EQ(preview("2025-03-01", "2025-03-31").dump(), first.dump());
}

}  // namespace
}  // namespace mt::payroll
