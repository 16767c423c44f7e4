// The program a scenario runs on: the real command table (engine, payroll,
// corrections, review) called in-process on a migrated database file, and
// the shop's steps carried out as the interface carries them out, each with
// the recalculation the interface runs after it.
#pragma once

#include <functional>
#include <map>
#include <tuple>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "dispatch/dispatch.hpp"
#include "engine/day_minutes.hpp"
#include "invariant/scenario.hpp"

namespace mt::invariant {

using json = nlohmann::ordered_json;

// The dates a whole run covers: the span with a day on either side, so that
// no punch a step may store lies outside it.
inline constexpr const char* kWholeFrom = "2025-02-21";
inline constexpr const char* kWholeTo = "2025-03-08";

// Worked minutes per employee and work date.
using DayFigures = std::map<std::pair<std::string, std::string>, std::int64_t>;

// The commands on the database file in `folder`.
class Program {
 public:
  explicit Program(std::string folder);

  // {"ok": value} or {"err": error}, as the interface receives them.
  json call(const std::string& command, const json& args);
  // The value of a call that must succeed; a failure is added to `failures`.
  json ok(const std::string& command, const json& args);

  // Each row's columns joined by '|', NULL written as "-".
  std::vector<std::string> rows(const std::string& sql);
  void exec(const std::string& sql);
  db::Connection& db() { return *connection_; }
  const std::string& folder() const { return folder_; }

  // A copy of the database, as it stands, into `folder` (which must exist).
  void copy_to(const std::string& folder);

  // A recalculation as the interface asks for it; its reply.
  json recalculate(const std::string& from, const std::string& to, const std::string& user);

  // Worked minutes per employee and work date as one run over the whole
  // span writes them from scratch, on a copy of the database in `folder`
  // (emptied first): every session row and day evaluation deleted but the
  // owner's decisions, the days back in review and the rows of finalized
  // periods, then the run.
  DayFigures minutes_from_scratch(const std::string& folder);
  // Worked minutes per employee and work date from..to as payroll reads them.
  DayFigures paid_minutes(const std::string& from, const std::string& to);

  std::vector<std::string> failures;

 private:
  std::string folder_;
  std::optional<db::Connection> connection_;
  AppHandle app_;
  SharedState state_{"key"};
};

// The database in `copy` as one run over the whole span writes it from
// scratch (see Program::minutes_from_scratch); the run's reply.
json build_oracle(Program& copy);
// The minutes of each employee and work date the sessions count.
DayFigures daily_figures(const std::vector<engine::SessionForDay>& sessions);

// An owner's decision as the step that made it saw it: what must stay with
// its punches.
struct Decision {
  std::int64_t session_id = 0;
  std::string user;
  std::string work_date;
  std::string review_status;  // APPROVED, REJECTED or MODIFIED
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::optional<std::string> in_time, out_time;  // the punches' times when decided
  std::optional<std::int64_t> minutes;           // those approved (none: not compared)
  std::int64_t log_id = 0;                       // "Fix times": its edit history entry
  // A later step moved or deleted one of its own punches: the day must be
  // back in review, counting nothing, until the owner decides again.
  bool punch_moved = false;
};

// A correction the test made, as the edit history holds it: what the
// panel's Revert sends back.
struct Correction {
  json input, result;
  std::int64_t log_id = 0;  // its edit history entry
  std::string user;
};

// What a payroll door answered, and what a run from scratch counted at that
// moment: minutes per employee, and the employees and days that differ
// between what payroll read and the run from scratch.
struct DoorReply {
  std::string door;  // "payroll_generate", "payroll_recalculate", "payroll_finalize"
  std::int64_t period_id = 0;
  std::string from, to;
  std::map<std::string, std::int64_t> paid, scratch;  // per employee
  std::set<std::pair<std::string, std::string>> differing_days;
  std::set<std::pair<std::string, std::string>> named_days;  // by the reply's warnings
  std::set<std::string> named_users;

  // Minutes per employee of a PayrollEntry list.
  void read_paid(const json& entries);
  // The run from scratch's minutes per employee from..to, and the days
  // where payroll's read differs from them.
  void compare_days(const DayFigures& from_scratch, const DayFigures& read_by_payroll);
  // The employees and days the `attendance_not_current` warnings name.
  void read_named(const json& issues);
  // What is wrong for `user`: counted otherwise than the run from scratch
  // with the employee or one of the differing days (or a day beside it) not
  // named; none when the figures agree or every difference is named.
  std::optional<std::string> unnamed(const std::string& user) const;
};

// A scenario's program and what the steps have done so far.
class World {
 public:
  // A fresh database in `folder`: the catalogue, the employees and the plans.
  World(const std::string& folder, const Scenario& scenario);

  // Carries out one step with the recalculation that follows it. The step's
  // own refusals (a correction onto a taken time) are notes, not failures.
  void apply(const Step& step);

  // Makes every stored moment two seconds older, so that the next step
  // happens after everything stored so far, as it would in a shop.
  void let_time_pass();

  bool finalized(const std::string& date) const;

  Program program;
  const Scenario& scenario;
  // Employee and date whose punches a change may have moved (a change on the
  // date or a day beside it) since a run covered the date.
  std::set<std::pair<std::string, std::string>> stale;
  // The owner's decisions, as the steps that made them saw them.
  std::vector<Decision> decisions;
  // The finalized payroll periods, from..to.
  std::vector<std::pair<std::string, std::string>> periods;
  // The corrections made ("Fix times", moves), oldest first.
  std::vector<Correction> corrections;
  // The drafts saved (period id, from, to), oldest first; and each answer of
  // a payroll door, with the run from scratch at its moment.
  std::vector<std::tuple<std::int64_t, std::string, std::string>> drafts;
  std::vector<DoorReply> door_replies;
  std::vector<std::string> notes;
  // How many "decide" steps ran, and how many found a session to decide.
  std::size_t decide_steps = 0, decide_steps_deciding = 0;

 private:
  void store_punches(const std::vector<Punch>& punches, const std::string& serial, bool usb);
  void bring_punches(const std::vector<Punch>& punches, const std::string& serial, bool usb, bool run_after = true);
  void recalculate(const std::string& from, const std::string& to, const std::string& user);
  void mark_stale(const std::string& user, const std::string& date);
  void hand_add(const Step& step);
  void fix_times(const Step& step);
  void decide(const Step& step);
  void change_plan(const Step& step);
  void press_around(const Step& step);
  void move_punch(const Step& step);
  // The punch editor's move of one punch by `minutes`, then the recalculation.
  void move_punch_by(const std::string& user, const std::pair<std::int64_t, std::string>& punch, std::int64_t minutes);
  void delete_punch(const Step& step);
  void save_shift_timing(const Step& step);
  void finalize(const Step& step);
  void revert(const Step& step);
  void move_review_punch(const Step& step);
  void save_draft(const Step& step);
  void recalculate_draft(const Step& step);
  void finalize_draft(const Step& step);
  void save_shift_break(const Step& step);
  // A shift's definition saved as the shift editor saves it, changed by `change`.
  void save_shift(std::int64_t id, const std::function<void(json&)>& change);
  // The correction applied, remembered for the edit history's Revert; its reply.
  json correct(const json& input, const std::string& user);
  // What the door answered, with the run from scratch of this moment.
  DoorReply door_reply(const std::string& door, std::int64_t period_id, const std::string& from, const std::string& to,
                       const json& entries, const json& issues);
  // The n-th live punch of an employee (by time): id and timestamp.
  std::optional<std::pair<std::int64_t, std::string>> live_punch(const std::string& user, std::int64_t index);
  std::optional<std::string> punch_time(std::optional<std::int64_t> id);
  void remember(Decision decision);
  void punch_changed(std::int64_t id);
};

std::string date_of(const std::string& timestamp);
std::string plus_days(const std::string& date, std::int64_t days);

}  // namespace mt::invariant
