// Scenarios the generated runs found breaking a rule, shrunk to what still
// breaks it: each row stays in the table so the fault stays caught. A row
// that names a mend it waits for is reported, not failed, while that mend is
// not in; once it is, the row must break no rule at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "invariant/scenario_run.hpp"
#include "support/temp_dir.hpp"

namespace mt::invariant {
namespace {

struct Found {
  const char* name;
  const char* waits_for;  // empty: must hold now
  Scenario scenario;
};

Scenario scenario_of(std::uint64_t seed, std::vector<std::string> users, std::vector<Plan> plans, std::vector<Step> steps) {
  Scenario scenario;
  scenario.seed = seed;
  scenario.users = std::move(users);
  scenario.plans = std::move(plans);
  scenario.steps = std::move(steps);
  return scenario;
}

const std::vector<Found>& found_scenarios() {
  static const std::vector<Found> found{
      // A run over the night's date alone pairs the night with the next
      // morning's punch while the next day's stored session keeps it too.
      {"a night's run takes the next day's check-in", "",
       scenario_of(37, {"1", "3"}, {{"3", "2025-03-05", kGuardNight}, {"3", "2025-03-06", kGuardDay}},
                   {sync({{"3", "2025-03-05 18:24:52"}, {"3", "2025-03-06 07:19:22"}, {"3", "2025-03-06 19:54:28"}}),
                    sync({{"1", "2025-03-05 22:37:41"}})})},
      // A run starting on the morning after a night stores the night's
      // check-out as a lone session of its own date.
      {"a morning's run keeps the night's check-out alone", "",
       scenario_of(1, {"1", "3"}, {{"1", "2025-03-05", kGuardNight}},
                   {sync({{"1", "2025-02-26 19:23:28"}, {"1", "2025-02-27 06:40:42"}, {"1", "2025-02-28 06:38:53"},
                          {"1", "2025-02-28 20:18:31"}, {"1", "2025-03-02 06:54:16"}, {"1", "2025-03-02 19:34:53"},
                          {"1", "2025-03-03 19:18:19"}, {"1", "2025-03-04 07:17:10"}, {"1", "2025-03-04 19:09:43"},
                          {"1", "2025-03-05 08:18:20"}, {"1", "2025-03-05 19:13:50"}, {"1", "2025-03-06 06:54:06"},
                          {"3", "2025-03-01 10:13:54"}},
                        true)})},
      // Unplanned 19:54 to 06:54 the next morning: the engine stores two lone
      // punches, payroll pairs the raw punches itself.
      {"payroll pairs raw punches the engine left alone", "",
       scenario_of(8, {"2"}, {}, {sync({{"2", "2025-02-23 19:54:27"}, {"2", "2025-02-24 06:54:06"}})})},
      // A second terminal's presses before and after a planned split day
      // were paired into one session awaiting review around the planned one:
      // approving it, as the review list invites, paid the day twice.
      {"presses around a planned day pair around it", "",
       scenario_of(78, {"1"}, {{"1", "2025-02-24", kSplit}},
                   {sync({{"1", "2025-02-24 10:26:52"}, {"1", "2025-02-24 22:54:07"}}),
                    second_terminal({{"1", "2025-02-24 08:04:59"}, {"1", "2025-02-25 00:15:52"}})})},
      // A near-duplicate press just after midnight sets aside the check-out
      // the night before holds; the sync's run over the new press's date
      // alone leaves that night with the set-aside punch, called settled.
      {"a near-duplicate after midnight leaves the night before stale", "",
       scenario_of(7001, {"1"}, {},
                   {sync({{"1", "2025-03-03 18:00:00"}, {"1", "2025-03-04 02:10:20"}}),
                    second_terminal({{"1", "2025-03-04 02:08:25"}})})},
      // A rejected night holds presses another terminal made within it; a
      // run over the morning's date alone drops the morning press's own
      // session, which a run over both days writes, and calls the day settled.
      {"a run from the morning inside a decided night keeps the press within it", "",
       scenario_of(23, {"2"}, {{"2", "2025-02-27", kLongNight}},
                   {sync({{"2", "2025-02-27 20:04:28"}, {"2", "2025-02-28 07:30:17"}}), decide("2", 0, false),
                    second_terminal({{"2", "2025-02-27 20:18:45"}, {"2", "2025-02-28 06:04:54"}}),
                    sync({{"2", "2025-02-28 20:22:41"}})})},
      // An approved night that a press inside it sends back to review, synced
      // on the morning's date alone: the night's shift still takes the
      // morning's punch the editor added within its hours after the
      // approved check-out, as the night's own run rebuilding it does.
      {"a run beside a night going back to review leaves its shift its punches", "",
       scenario_of(197, {"1", "2"}, {{"1", "2025-03-05", kLongNight}},
                   {sync({{"1", "2025-03-05 19:43:58"}, {"1", "2025-03-06 06:58:40"}}), decide("1", 2, true),
                    hand_add("1", "2025-03-06 07:16:25"), around_decided(2, 96, 128, false)})},
      // The next day's guard shift saved an hour earlier takes the night's
      // check-out press, nearer its middle now: the night, calculated before,
      // was still called settled.
      {"a neighbour day's shift timing unsettles the night beside it", "",
       scenario_of(105, {"1", "2", "3"}, {{"2", "2025-02-27", kGuardNight}, {"2", "2025-02-28", kGuardDay}},
                   {sync({{"2", "2025-02-27 07:46:23"}}), second_terminal({{"2", "2025-02-28 06:58:09"}}),
                    shift_timing(kGuardDay, -60, -60)})},
      // A guard night approved, its shift then saved half an hour shorter at
      // both ends, so that neither punch lies in its hours any more; a press
      // inside it, dated the next morning, is synced with a run over that
      // date alone. That run sends the night back to review as a run over
      // both days does, and its shift taking neither punch, the check-in and
      // the check-out are each a lone session awaiting review, on the night's
      // date and the morning's: the decision is in review, in two pieces.
      {"a press inside an approved night whose shift no longer takes its punches", "",
       scenario_of(902, {"1", "2"}, {{"2", "2025-02-26", kGuardNight}},
                   {sync({{"2", "2025-02-26 18:22:20"}, {"2", "2025-02-27 07:55:59"}}), decide("2", 3, true),
                    shift_timing(kGuardNight, 30, -30), around_decided(0, 104, 140, false)})},
      // An approved night back in review for a press inside it, then planned
      // as a guard day instead: its check-in becomes the day's check-out and
      // its check-out a lone punch of the next date, each awaiting review and
      // counting nothing: the decision is in review, in two pieces.
      {"a night back in review, planned as a day, is split in two awaiting review", "",
       scenario_of(601, {"1", "2", "3"}, {{"2", "2025-02-24", kLongNight}},
                   {sync({{"2", "2025-02-24 19:21:19"}, {"2", "2025-02-25 07:19:00"}}), decide("2", 1, true),
                    around_decided(2, 39, 114, false), plan_change("2", "2025-02-24", kGuardDay)})},
      // A decided day that another terminal's presses come around, and the
      // editor adds a punch inside: the day goes back to review holding the
      // approved punches between its new ends; the decision is not lost.
      {"presses around an approved day send it back to review", "",
       scenario_of(91099, {"1"}, {{"1", "2025-02-24", kTen}},
                   {sync({{"1", "2025-02-24 07:22:28"}, {"1", "2025-02-24 18:50:05"}}), decide("1", 0, true),
                    second_terminal({{"1", "2025-02-24 06:10:24"}, {"1", "2025-02-24 19:53:37"}}),
                    hand_add("1", "2025-02-24 15:01:24")})},
      // The employee's first live punch is the check-out of the night before
      // it; a plan change on that night rebuilt from the punch's own date
      // left the night on its old shift, called settled.
      {"a plan change on the night whose check-out is the first punch", "",
       scenario_of(1559, {"1", "2"}, {{"1", "2025-02-23", kLongNight}},
                   {sync({{"1", "2025-02-23 19:24:28"}, {"1", "2025-02-24 07:26:52"}, {"1", "2025-02-25 19:24:02"},
                          {"1", "2025-02-26 06:27:05"}, {"1", "2025-02-26 19:34:38"}, {"1", "2025-02-27 07:18:08"}}),
                    delete_punch("1", 6), plan_change("1", "2025-02-23", kGuardNight)})},
      // A night approved, the next day's morning planned and worked, the
      // night's shift then saved shorter and a press stored inside it with no
      // run: one run over both days, across the month's end, rebuilt the
      // morning from the night's check-out and counted it at once, where a
      // run over the same days within one month sends it to review.
      {"a run across a month's end keeps the night's decision from the morning after", "",
       scenario_of(11302, {"1"}, {{"1", "2025-02-28", kNight}},
                   {shift_timing(kNight, -60, 60), sync({{"1", "2025-02-28 20:05:00"}, {"1", "2025-03-01 07:10:00"}}),
                    decide("1", 0, true), plan_change("1", "2025-03-01", kMorning),
                    sync({{"1", "2025-03-01 08:30:00"}, {"1", "2025-03-01 16:30:00"}}), shift_timing(kNight, 60, -60),
                    no_run(second_terminal({{"1", "2025-03-01 02:00:00"}})), recalculate("", "2025-02-28", "2025-03-01")})},
      // The same without the morning: the night's check-out alone is listed
      // for review by a run across the month's end as by one within a month.
      {"a run across a month's end lists the decided night's check-out for review", "",
       scenario_of(11303, {"1"}, {{"1", "2025-02-28", kNight}},
                   {shift_timing(kNight, -60, 60), sync({{"1", "2025-02-28 20:05:00"}, {"1", "2025-03-01 07:10:00"}}),
                    decide("1", 0, true), shift_timing(kNight, 60, -60),
                    no_run(second_terminal({{"1", "2025-03-01 02:00:00"}})), recalculate("", "2025-02-28", "2025-03-01")})},
      // An approved night back in review for another terminal's presses, one
      // before its check-in; the owner then moves the night's own check-in
      // earlier: the night in review takes it, and no lone session of it is
      // approved automatically.
      {"a punch of a day in review moved by the editor stays with it", "",
       scenario_of(11304, {"1"}, {{"1", "2025-03-06", kLongNight}},
                   {sync({{"1", "2025-03-06 19:54:02"}, {"1", "2025-03-07 07:25:04"}}), decide("1", 0, true),
                    second_terminal({{"1", "2025-03-06 19:19:45"}, {"1", "2025-03-07 01:37:44"}, {"1", "2025-03-07 09:48:27"}}),
                    move_punch("1", 1, -50)})},
      // A guard night worked from 19:05 with a lone press the next morning at
      // 08:30, outside its hours; its end then saved an hour later, so that
      // its hours take that press: the next day is not settled until a run.
      {"a guard night's end saved later takes the next morning's press", "",
       scenario_of(11305, {"1"}, {{"1", "2025-02-27", kGuardNight}},
                   {sync({{"1", "2025-02-27 19:05:00"}, {"1", "2025-02-28 08:30:00"}}), shift_timing(kGuardNight, 0, 60)})},
      // A USB file's lines brought again after "Fix times" moved one of
      // their punches: the line is the punch already stored (its source
      // identity), not a new one.
      {"a USB line brought again after Fix times moved its punch", "",
       scenario_of(11306, {"1"}, {{"1", "2025-03-03", kSplit}},
                   {usb_file({{"1", "2025-03-03 11:20:00"}, {"1", "2025-03-03 22:40:00"}}), fix_times("1", 0, -20, 0),
                    usb_file({{"1", "2025-03-03 11:20:00"}, {"1", "2025-03-03 22:40:00"}})})},
      // A day decided with "Fix times" on its check-out, then again on its
      // check-in; the history's Revert on the older entry undid the newer
      // decision.
      {"a Revert of an older entry after a newer decision", "",
       scenario_of(11301, {"1"}, {{"1", "2025-03-03", kSplit}},
                   {sync({{"1", "2025-03-03 11:20:00"}, {"1", "2025-03-03 22:40:00"}}), fix_times("1", 0, 0, 30),
                    fix_times("1", 0, -15, 0), revert(1)})},
      // Punches after midnight, before the shop closes, stored with no run:
      // the unplanned day before takes them; payroll names their own date,
      // which a run beside it rebuilds.
      {"punches after midnight stored with no run belong to the shop day before", "",
       scenario_of(810012, {"3"}, {},
                   {sync({{"3", "2025-02-23 11:14:48"}}),
                    no_run(usb_file({{"3", "2025-02-25 00:46:44"}, {"3", "2025-02-25 02:46:34"}}))})},
      // The same brought by a sync that runs over the punches' dates: the
      // shop day before, which takes them, is named until a run covers it.
      {"a sync's run over punches after midnight leaves the shop day before", "",
       scenario_of(810315, {"3"}, {},
                   {second_terminal({{"3", "2025-03-01 10:45:00"}, {"3", "2025-02-28 01:17:24"}, {"3", "2025-02-28 01:56:43"}})})},
      // A draft saved, then a punch of its dates moved by the editor and its
      // days recalculated: that run read no new punch, yet it records itself,
      // so finalizing refuses the draft as older than the attendance rather
      // than freeze the minutes from before the move.
      {"a draft finalized after a moved punch's run", "",
       scenario_of(950439, {"1", "2"}, {},
                   {sync({{"1", "2025-02-26 11:06:32"}, {"2", "2025-02-23 11:44:27"}, {"2", "2025-02-25 11:58:28"},
                          {"2", "2025-02-25 17:38:51"}}),
                    save_draft("2025-02-01", "2025-02-28"), move_punch("2", 1, 30), finalize_draft(0)})},
      // Punches stored with no run into a month whose draft is saved:
      // finalizing refuses until a run has seen them.
      {"a draft is not finalized over punches no run has seen", "",
       scenario_of(11501, {"1"}, {},
                   {sync({{"1", "2025-02-24 09:00:00"}, {"1", "2025-02-24 17:00:00"}}), save_draft("2025-02-01", "2025-02-28"),
                    no_run(sync({{"1", "2025-02-25 09:00:00"}, {"1", "2025-02-25 17:00:00"}})), finalize_draft(0)})},
      // A night rejected; a USB file stored with no run brings presses on the
      // next morning; the editor then deletes one of the night's own punches:
      // the other is in no session awaiting review.
      {"a rejected night's punch deleted after unseen presses beside it", "",
       scenario_of(960260, {"1", "2", "3"}, {{"2", "2025-03-01", kLongNight}},
                   {sync({{"2", "2025-02-23 19:58:15"}, {"2", "2025-02-24 07:30:02"}, {"2", "2025-02-24 19:48:01"},
                          {"2", "2025-02-25 06:26:05"}, {"2", "2025-02-25 19:36:11"}, {"2", "2025-02-26 06:00:54"},
                          {"2", "2025-02-27 06:11:14"}, {"2", "2025-02-27 19:32:39"}, {"2", "2025-02-28 05:34:24"},
                          {"2", "2025-02-28 19:38:04"}, {"2", "2025-03-01 04:08:56"}, {"2", "2025-03-01 19:30:50"},
                          {"2", "2025-03-02 06:37:28"}}),
                    decide("2", 1, false),
                    no_run(usb_file({{"2", "2025-03-02 20:01:25"}, {"2", "2025-03-02 04:02:01"}, {"2", "2025-03-02 06:37:00"}})),
                    delete_punch("2", 27)})},
  };
  return found;
}

TEST(FoundScenarios, EachStaysCaught) {
  for (const Found& row : found_scenarios()) {
    const Outcome outcome = run_scenario(row.scenario);
    if (*row.waits_for && !outcome.first.empty()) {
      std::cout << "waiting for " << row.waits_for << ": " << row.name << "\n" << outcome_text(row.scenario, outcome);
      continue;
    }
    EXPECT_TRUE(outcome.first.empty() && outcome.failures.empty())
        << row.name << "\n" << scenario_text(row.scenario) << outcome_text(row.scenario, outcome);
  }
}

// The row above passes because the day is back in review, not because the
// approval never happened.
TEST(FoundScenarios, AnApprovedDayPressedAroundIsBackInReview) {
  const Found& row = *std::find_if(found_scenarios().begin(), found_scenarios().end(), [](const Found& found) {
    return found.scenario.seed == 91099;
  });
  testing::TempDir temp(testing::memory_temp_base());
  World world(temp.path(), row.scenario);
  for (const Step& step : row.scenario.steps) world.apply(step);
  ASSERT_EQ(world.decisions.size(), 1u) << "the approval was made";
  EXPECT_EQ(world.program.rows("SELECT s.review_status, s.needs_admin_review, pin.timestamp, pout.timestamp "
                               "FROM attendance_sessions s JOIN attendance pin ON pin.id = s.punch_in_id "
                               "JOIN attendance pout ON pout.id = s.punch_out_id WHERE s.work_date = '2025-02-24'"),
            std::vector<std::string>{"PENDING|1|2025-02-24 06:10:24|2025-02-24 19:53:37"});
  EXPECT_TRUE(world.program.failures.empty());
}

}  // namespace
}  // namespace mt::invariant
