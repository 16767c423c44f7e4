/*
 * Drives the attendance and payroll commands against a SQLite database on disk, one scenario step
 * at a time, and keeps a model beside it of what the checks may expect. A program object owns the
 * folder, the connection and the list of failures; the world around it turns each step into
 * commands or direct SQL, then updates its stale days, decisions, corrections, drafts and
 * finalized periods. Changes to punches or plans mark days stale, and a recalculation clears those
 * it covers, so marking has to come before the run. Refused steps go to the notes and leave the
 * model as it was, while SQL errors and refusals of commands that had to succeed go to the
 * failures. Payroll replies are measured against a run from scratch on a copy of the database.
 */
#include "invariant/scenario_program.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "core/dates.hpp"
#include "core/sqlite_restore.hpp"
#include "engine/commands/engine_commands.hpp"
#include "engine/commands/recalculation_commands.hpp"
#include "engine/day_minutes.hpp"
#include "payroll/payroll_inputs.hpp"
#include "payroll/period_writes.hpp"
#include "payroll/periods.hpp"
#include "payroll/preview.hpp"
#include "records/attendance_corrections.hpp"
#include "schedule/shift_catalogue.hpp"
#include "support/migrated_db.hpp"

namespace mt::invariant {
namespace {

// Built on the first call and shared by every Program after that; what belongs to one database
// reaches a handler through the CommandContext of the call.
const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable built;
    engine::register_engine_commands(built);
    payroll::register_preview_commands(built);
    payroll::register_period_write_commands(built);
    payroll::register_period_commands(built);
    register_attendance_corrections_commands(built);
    schedule::register_shift_catalogue_commands(built);
    return built;
  }();
  return table;
}

// The offsets fit "YYYY-MM-DD HH:MM:SS" with a space or a T in the middle: "2024-03-05 08:07:09"
// gives "08:07". Text shorter than 11 characters makes substr throw.
std::string clock_of(const std::string& timestamp) { return timestamp.substr(11, 5); }
// A typed time has no seconds, so fix_times takes the record's own from here: "2024-03-05
// 08:07:09" gives "09".
std::string seconds_of(const std::string& timestamp) { return timestamp.substr(17, 2); }

// "HH:MM" of `timestamp` moved by `minutes`, on the clock only (the dialog
// types a time of day, not a date).
std::string clock_moved(const std::string& timestamp, std::int64_t minutes) {
  const std::int64_t at = std::stoll(timestamp.substr(11, 2)) * 60 + std::stoll(timestamp.substr(14, 2));
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again. 00:10 moved by -30 gives -20, then 1420, which is 23:40.
  const std::int64_t moved = ((at + minutes) % 1440 + 1440) % 1440;
  // Five characters and the closing zero; with `moved` in 0..1439 both parts fit in two digits.
  char text[6];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(moved / 60),
                static_cast<long long>(moved % 60));
  return text;
}

// Puts a T where the space was, so "2024-03-05 08:07:09" becomes "2024-03-05T08:07:09". The text
// must have at least 11 characters.
std::string usb_spelling(std::string timestamp) {
  timestamp[10] = 'T';
  return timestamp;
}

// Statements here are built by joining text, so each single quote inside a value is doubled:
// O'Neil becomes 'O''Neil'.
std::string sql_text(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// Works for both spellings of a timestamp, as the separator comes after the ten characters kept.
std::string date_of(const std::string& timestamp) { return timestamp.substr(0, 10); }

// The date must be valid, as the parsed value is used without a test. Results are ISO dates, which
// sort as text in date order; callers compare them with < and > for that reason.
std::string plus_days(const std::string& date, std::int64_t days) {
  return format_iso_date(parse_iso_date(date)->plus_days(days));
}

// The function given to app_ reads folder_ through `this`, so the object has to stay where it was
// built. A failed open is recorded in the failures and leaves connection_ empty; rows and exec
// rely on it being there.
Program::Program(std::string folder)
    : folder_(std::move(folder)), app_([this]() -> Result<std::string> { return folder_; }, {}) {
  auto opened = db::Connection::open(folder_ + "/attendance.db");
  if (!opened) {
    failures.push_back("open: " + opened.error());
    return;
  }
  connection_.emplace(std::move(*opened));
}

// Runs a registered command in this process and wraps its outcome as {"ok": value} or {"err":
// error}. A refusal is therefore plain data the caller can note, and an unknown command name comes
// back the same way.
json Program::call(const std::string& command, const json& args) {
  const auto* found = command_table().find(command);
  if (found == nullptr) return json{{"err", "no command " + command}};
  CommandContext context(command, args, app_, state_);
  json reply = json::object();
  if (found->handler) {
    auto result = found->handler(context);
    if (result) {
      reply["ok"] = *result;
    } else {
      reply["err"] = error_to_json(result.error());
    }
  } else {
    // The other kind of handler answers with JSON already written as text; parsing it here makes
    // both kinds look alike to the callers.
    auto result = found->text_handler(context);
    if (result) {
      reply["ok"] = json::parse(result->text);
    } else {
      reply["err"] = error_to_json(result.error());
    }
  }
  return reply;
}

// For commands that have to succeed. An error is recorded with the command's arguments and null is
// returned, which is why callers test is_array or is_object before they read the answer.
json Program::ok(const std::string& command, const json& args) {
  json reply = call(command, args);
  if (!reply.contains("ok")) {
    failures.push_back(command + " " + args.dump() + " -> " + reply.dump());
    return json();
  }
  return reply["ok"];
}

// Gives one string per row, the columns joined by a bar and NULL written as "-": 7, NULL and 'x'
// give "7|-|x". Callers split on the bar, so the columns they ask for must not contain one. After
// an error the rows read so far are still returned.
std::vector<std::string> Program::rows(const std::string& sql) {
  std::vector<std::string> found;
  auto statement = connection_->prepare(sql);
  if (!statement) {
    failures.push_back(statement.error() + "\n" + sql);
    return found;
  }
  for (;;) {
    // A step has three outcomes: an error, true for a row, and false at the end. The result is
    // tested before the value in it.
    auto row = statement->step();
    if (!row) {
      failures.push_back(row.error() + "\n" + sql);
      break;
    }
    if (!*row) break;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i) line += '|';
      line += statement->is_null(i) ? std::string("-") : statement->text(i);
    }
    found.push_back(std::move(line));
  }
  return found;
}

// A failed statement is recorded with its SQL and the scenario goes on.
void Program::exec(const std::string& sql) {
  if (auto done = connection_->exec(sql); !done) failures.push_back(done.error() + "\n" + sql);
}

// Page by page with SQLite's online backup: about twice as fast as
// VACUUM INTO, which builds every table and index again, and a check makes
// two copies after every step.
void Program::copy_to(const std::string& folder) {
  if (auto copied = restore_into_live_database(folder_ + "/attendance.db", folder + "/attendance.db"); !copied) {
    failures.push_back("copy to " + folder + ": " + copied.error());
  }
}

// Commits what the run finds, since dryRun is false, and asks it to pass over finalized periods.
// An empty user is sent as null and stands for every employee.
json Program::recalculate(const std::string& from, const std::string& to, const std::string& user) {
  json args{{"fromDate", from}, {"toDate", to}, {"userId", user.empty() ? json() : json(user)},
            {"dryRun", false}, {"skipFinalizedPeriods", true}};
  return ok("punchtally", args);
}

// Deletes rows in the Program it is given, so that must be a copy and not the scenario's own
// database. An APPROVED session stays only with a reviewer or a review time; without either it is
// deleted and the run has to produce it again. A PENDING one stays only if it has a review time.
json build_oracle(Program& copy) {
  // Put into both deletes below, where work_date is the column of the row being deleted. Both ends
  // of the period count as inside it.
  const std::string finalized =
      "EXISTS (SELECT 1 FROM payroll_periods p WHERE p.status = 'finalized' AND work_date BETWEEN p.start_date AND "
      "p.end_date)";
  copy.exec("DELETE FROM attendance_sessions WHERE NOT (review_status IN ('REJECTED', 'MODIFIED') OR (review_status = "
            "'APPROVED' AND (reviewed_by IS NOT NULL OR reviewed_at IS NOT NULL)) OR (review_status = 'PENDING' AND "
            "reviewed_at IS NOT NULL) OR " + finalized + ")");
  copy.exec("DELETE FROM attendance_day_evaluations WHERE NOT " + finalized);
  // The log of runs goes as well, so the run below starts with no record of an earlier one.
  copy.exec("DELETE FROM attendance_calculation_runs");
  return copy.recalculate(kWholeFrom, kWholeTo, "");
}

// Regular and overtime minutes are added together per employee and day, the same sum paid_minutes
// makes, so the two maps can be compared key by key.
DayFigures daily_figures(const std::vector<engine::SessionForDay>& sessions) {
  DayFigures figures;
  for (const auto& day : engine::daily_minutes_of(sessions)) {
    figures[{day.user_id, day.work_date}] += day.regular_minutes + day.overtime_minutes;
  }
  return figures;
}

// Empties `folder` first, so nothing else may be kept there. The scenario's database is only read:
// the deletions and the run happen in the copy, and the figures cover the whole span whatever
// range the caller is interested in.
DayFigures Program::minutes_from_scratch(const std::string& folder) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The copy must be in place before the second Program opens the file in that folder.
  copy_to(folder);
  Program oracle(folder);
  build_oracle(oracle);
  DayFigures figures;
  auto sessions = engine::read_sessions_for_days(oracle.db(), kWholeFrom, kWholeTo, std::nullopt);
  if (!sessions) {
    failures.push_back("sessions from scratch: " + sessions.error());
  } else {
    figures = daily_figures(*sessions);
  }
  // The second Program ends with this method, so what failed in it is carried over to this one's
  // list.
  for (auto& failure : oracle.failures) failures.push_back(failure);
  return figures;
}

// Reads what payroll takes as its inputs at this moment, without running a calculation first, so
// days that are out of date show up with their old minutes. If the load fails, the figures are
// empty and the failures say why.
DayFigures Program::paid_minutes(const std::string& from, const std::string& to) {
  payroll::PayrollRunRequest request;
  request.start = from;
  request.end = to;
  DayFigures figures;
  auto inputs = payroll::load_payroll_inputs(db(), request);
  if (!inputs) {
    failures.push_back("payroll inputs " + from + ".." + to + ": " + inputs.error());
    return figures;
  }
  for (const auto& day : inputs->daily_minutes) {
    figures[{day.user_id, day.work_date}] += day.regular_minutes + day.overtime_minutes;
  }
  return figures;
}

// The comma expression creates the database and then yields the folder, so the file and its tables
// exist by the time Program opens it.
World::World(const std::string& folder, const Scenario& scenario_in)
    : program((testing::create_migrated_database(folder + "/attendance.db"), folder)), scenario(scenario_in) {
  // The ids are fixed so that plans can refer to them. Two of these shifts end on the clock before
  // they start and so cross midnight: 19:00 to 07:00 is 720 minutes, 660 after the break of 60.
  // Split also spans 720 minutes, of which 540 are left after its break of 180.
  program.exec(
      "INSERT INTO shift_defs (id, name, start_time, end_time, tolerance_minutes, break_deduction_mins) VALUES "
      "(20, 'Split', '11:00', '23:00', 60, 180), (21, 'Guard Day', '07:00', '19:00', 60, 60), "
      "(22, 'Guard Night', '19:00', '07:00', 60, 60), (23, 'Ten', '08:00', '18:00', 120, 0), "
      "(24, 'Long night', '20:00', '06:00', 120, 0)");
  for (const auto& user : scenario.users) {
    const bool salaried = std::count(scenario.salaried.begin(), scenario.salaried.end(), user) > 0;
    // uid and user_id get the same number, so a numeric id in a payroll reply, turned back into
    // text, equals the scenario's name for the employee. This needs names that are plain numbers
    // without leading zeros. Just one of the two pay amounts is above zero, in line with the pay
    // mode.
    program.exec("INSERT INTO users (uid, user_id, name, pay_mode, hourly_rate_cents, monthly_salary_cents) VALUES (" +
                 user + ", '" + user + "', 'Employee " + user + "', " +
                 (salaried ? "'salary', 0, 900000)" : "'hourly', 6000, 0)"));
  }
  for (const Plan& plan : scenario.plans) {
    program.exec("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (" + plan.user + ", '" +
                 plan.date + "', " + std::to_string(plan.shift) + ", 'scheduled')");
    // A planned day is written (if only as an absence) once a run covers it.
    mark_stale(plan.user, plan.date);
  }
}

// Moves every stored moment two seconds into the past instead of waiting. SQLite's datetime('now')
// counts whole seconds, so without this a step and the one before it could carry the same moment
// and their order would be lost.
void World::let_time_pass() {
  // Every table's moments (a run's start, a shift's timing change, a
  // session's calculation) move together, as they are compared with each
  // other. Every scenario's database has the same tables.
  static const std::vector<std::string> updates = [this] {
    std::vector<std::string> built;
    for (const auto& table : program.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'")) {
      // An underscore in LIKE matches any one character, so it is escaped here: "created_at" is
      // taken, while a name such as "format" is not.
      for (const auto& column :
           program.rows("SELECT name FROM pragma_table_info('" + table + "') WHERE name LIKE '%\\_at' ESCAPE '\\'")) {
        // Punches of finalized periods are frozen (the program's guard
        // refuses any change to them), their moments too.
        const std::string frozen =
            table != "attendance" ? ""
                                  : " AND NOT EXISTS (SELECT 1 FROM payroll_periods p WHERE p.status = 'finalized' AND "
                                    "date(replace(timestamp, 'T', ' ')) BETWEEN p.start_date AND p.end_date)";
        // The GLOB lets through only values that begin with a date; NULL and other text stay as
        // they are, where datetime() would turn unreadable text into NULL. The shift carries over
        // a day's end: '2024-01-01 00:00:01' becomes '2023-12-31 23:59:59'.
        built.push_back("UPDATE " + table + " SET " + column + " = datetime(" + column + ", '-2 seconds') WHERE " + column +
                        " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'" + frozen);
      }
    }
    return built;
  }();
  for (const auto& update : updates) program.exec(update);
}

void World::apply(const Step& step) {
  // A step marked same_second leaves the stored moments alone, so its own may be equal to those of
  // the step before. That is the tie such a step is meant to produce.
  if (!step.same_second) let_time_pass();
  switch (step.kind) {
    case Step::Kind::Sync:
    case Step::Kind::SecondTerminal:
    case Step::Kind::UsbFile: {
      const bool usb = step.kind == Step::Kind::UsbFile;
      // The three sources take the same path and differ in serial and in spelling. The serial is
      // part of the source identity by which store_punches recognises a line it has had before.
      bring_punches(step.punches, step.kind == Step::Kind::Sync ? "SN1" : usb ? "USB" : "SN2", usb, step.run_after);
      break;
    }
    case Step::Kind::HandAdd: hand_add(step); break;
    case Step::Kind::FixTimes: fix_times(step); break;
    case Step::Kind::Decide: decide(step); break;
    case Step::Kind::PlanChange: change_plan(step); break;
    case Step::Kind::Recalculate: recalculate(step.from, step.to, step.user); break;
    case Step::Kind::Around: press_around(step); break;
    case Step::Kind::MovePunch: move_punch(step); break;
    case Step::Kind::DeletePunch: delete_punch(step); break;
    case Step::Kind::ShiftTiming: save_shift_timing(step); break;
    case Step::Kind::Finalize: finalize(step); break;
    case Step::Kind::Revert: revert(step); break;
    case Step::Kind::MoveReviewPunch: move_review_punch(step); break;
    case Step::Kind::SaveDraft: save_draft(step); break;
    case Step::Kind::RecalculateDraft: recalculate_draft(step); break;
    case Step::Kind::FinalizeDraft: finalize_draft(step); break;
    case Step::Kind::ShiftBreak: save_shift_break(step); break;
  }
}

// Both end dates belong to the period. Only periods this scenario has finalized are known here,
// and ISO dates compare correctly as text.
bool World::finalized(const std::string& date) const {
  return std::any_of(periods.begin(), periods.end(),
                     [&](const auto& period) { return date >= period.first && date <= period.second; });
}

// Marks the date and the days on either side, because a punch after midnight can belong to the day
// before: a change on 2024-03-05 marks the 4th, 5th and 6th. Finalized days are left out, as runs
// pass over them and the mark would stay for good.
void World::mark_stale(const std::string& user, const std::string& date) {
  for (std::int64_t offset = -1; offset <= 1; ++offset) {
    const std::string day = plus_days(date, offset);
    // A neighbour outside the span is dropped, but the date itself is marked even when it lies
    // outside.
    if (offset != 0 && (day < kSpanFrom || day > kSpanTo)) continue;
    if (!finalized(day)) stale.insert({user, day});
  }
}

// A terminal's punches, then the sync's recalculation of their dates, or
// none (an automatic sync, a USB file: the hours view and payroll read them
// first). The terminal keeps those of a finalized period to itself.
void World::bring_punches(const std::vector<Punch>& given, const std::string& serial, bool usb, bool run_after) {
  std::vector<Punch> punches;
  for (const Punch& punch : given) {
    if (finalized(date_of(punch.time))) {
      notes.push_back("punch inside a finalized period left out: " + punch.time);
    } else {
      punches.push_back(punch);
    }
  }
  if (punches.empty()) return;
  store_punches(punches, serial, usb);
  // Without the run the days marked by store_punches stay stale until some later recalculation
  // covers them.
  if (!run_after) return;
  // The punches need not come in order of time, so both ends are searched for: dates of the 7th
  // and then the 5th give a run from the 5th to the 7th.
  std::string from = date_of(punches[0].time), to = from;
  for (const Punch& punch : punches) {
    from = std::min(from, date_of(punch.time));
    to = std::max(to, date_of(punch.time));
  }
  recalculate(from, to, "");
}

void World::store_punches(const std::vector<Punch>& punches, const std::string& serial, bool usb) {
  for (const Punch& punch : punches) {
    // USB lines are stored with a T and synced ones with a space, so the same moment can exist in
    // two texts. The lookup below has to try both.
    const std::string spaced = punch.time, spelled = usb ? usb_spelling(punch.time) : punch.time;
    // A moment the employee already has, in either spelling, is the same
    // punch; so is a line the source brought before (its source identity),
    // wherever the editor has moved that punch since.
    program.exec("INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial, source, "
                 "source_timestamp) SELECT " + sql_text(spelled) + ", " + sql_text(punch.user) + ", 0, '', 0, " +
                 sql_text(serial) + ", " + (usb ? "'usb'" : "'sync'") + ", " + sql_text(spelled) +
                 " WHERE NOT EXISTS (SELECT 1 FROM attendance WHERE user_id = " + sql_text(punch.user) +
                 " AND timestamp IN (" + sql_text(spaced) + ", " + sql_text(usb_spelling(spaced)) + ")) "
                 "AND NOT EXISTS (SELECT 1 FROM attendance WHERE source_timestamp = " + sql_text(spelled) +
                 " AND COALESCE(source_user_id, user_id) = " + sql_text(punch.user) + " AND punch = 0 AND device_serial = " +
                 sql_text(serial) + ")");
    // Marked even when the insert found the punch already there. A mark too many only means that
    // the day waits for the next run that covers it.
    mark_stale(punch.user, date_of(punch.time));
  }
}

// Clears the marks this run covers: every employee's for an empty user, otherwise that employee's
// alone. After a change on 2024-03-05 a run over just that date leaves the 4th and the 6th stale,
// so callers that want no marks left run one day further on each side.
void World::recalculate(const std::string& from, const std::string& to, const std::string& user) {
  program.recalculate(from, to, user);
  for (auto it = stale.begin(); it != stale.end();) {
    const bool covered = (user.empty() || it->first == user) && it->second >= from && it->second <= to;
    // erase returns the iterator after the removed entry; advancing the old one would use an
    // iterator that is no longer valid.
    it = covered ? stale.erase(it) : std::next(it);
  }
}

// Calls the command directly and not through `correct`, so a hand addition is not kept among the
// corrections and a Revert step cannot pick it. The step must carry a punch, as at(0) throws on an
// empty list.
void World::hand_add(const Step& step) {
  const Punch& punch = step.punches.at(0);
  json input{{"edits", json::array()},
             {"additions", json::array({json{{"timestamp", punch.time}, {"userId", punch.user}, {"status", 0},
                                             {"punch", 0}, {"punchLabel", "check-in"}, {"deviceSerial", ""}}})},
             {"userId", punch.user},
             {"workDate", date_of(punch.time)},
             {"reason", "added by hand"}};
  const json reply = program.call("apply_attendance_correction", json{{"input", input}});
  if (!reply.contains("ok")) {
    notes.push_back("hand addition refused: " + reply.dump());
    return;
  }
  mark_stale(punch.user, date_of(punch.time));
  recalculate(date_of(punch.time), date_of(punch.time), punch.user);
}

// "Fix times" as the dialog builds it from the session's check-in and
// check-out records and two typed times of day.
void World::fix_times(const Step& step) {
  // deleted_at is tested inside the joins so that a session with one deleted punch is still found,
  // with that side NULL. Put in the WHERE clause, the test would change which sessions are
  // returned. At least one live punch is required.
  const auto sessions = program.rows(
      "SELECT s.work_date, pin.id, pin.timestamp, pin.device_serial, pout.id, pout.timestamp, pout.device_serial "
      "FROM attendance_sessions s "
      "LEFT JOIN attendance pin ON pin.id = s.punch_in_id AND pin.deleted_at IS NULL "
      "LEFT JOIN attendance pout ON pout.id = s.punch_out_id AND pout.deleted_at IS NULL "
      "WHERE s.user_id = " + sql_text(step.user) + " AND (pin.id IS NOT NULL OR pout.id IS NOT NULL) "
      "ORDER BY s.work_date, s.id");
  if (sessions.empty()) return;
  std::vector<std::string> f;
  {
    // The index wraps around: 7 with three sessions picks the one at position 1. The split gives
    // seven fields: the work date, then id, time and serial of the check-in, then the same three
    // of the check-out.
    const std::string& row = sessions[static_cast<std::size_t>(step.index) % sessions.size()];
    std::size_t start = 0;
    for (std::size_t end; (end = row.find('|', start)) != std::string::npos; start = end + 1) f.push_back(row.substr(start, end - start));
    // The last field has no bar behind it, so the loop leaves it to this line. An empty serial
    // still yields a field, which keeps the positions right.
    f.push_back(row.substr(start));
  }
  const std::string session_date = f[0];
  const std::optional<std::string> in = f[1] == "-" ? std::nullopt : std::optional(f[2]);
  const std::optional<std::string> out = f[4] == "-" ? std::nullopt : std::optional(f[5]);
  const std::string serial = in ? f[3] : f[6];
  std::optional<std::string> in_time, out_time;
  if (in) in_time = clock_moved(*in, step.in_shift);
  if (out) {
    out_time = clock_moved(*out, step.out_shift);
  } else if (in && step.out_shift != 0) {
    // With no check-out recorded, one is typed eight hours after the recorded check-in, moved by
    // out_shift: 08:00 and 15 give 16:15. A shift of zero leaves the check-out empty.
    out_time = clock_moved(*in, 480 + step.out_shift);
  }
  const std::string in_date = in ? date_of(*in) : session_date;
  // The dialog keeps a check-out typed as stored on its own date while it
  // still follows the check-in; otherwise it follows the check-in.
  std::string out_date = out ? date_of(*out) : session_date;
  // A check-in on the 5th at 22:00 with a check-out on the 6th at 06:00, typed unchanged, keeps
  // the 6th. Dates and times are joined before comparing, since 06:00 alone is smaller than 22:00.
  const bool kept = out && out_time && *out_time == clock_of(*out) &&
                    (!in_time || date_of(*out) + " " + *out_time > in_date + " " + *in_time);
  // A typed 05:50 after a check-in at 22:00 is not later on the clock, so it falls on the next
  // day; 17:10 after 08:00 stays on the same day. Equal times also go to the next day.
  if (!kept && in_time && out_time) out_date = *out_time > *in_time ? in_date : plus_days(in_date, 1);
  // Without a check-in, in_date is the session's work date, so a lone check-out dated before that
  // day ends the step with nothing sent.
  if (out_date < in_date) return;

  json edits = json::array(), additions = json::array();
  // An ordered set, so its first and last entries are the ends of the range to recalculate. It
  // takes in both the old and the new date of a moved punch.
  std::set<std::string> touched{session_date};
  // Turns one typed time into an edit when the punch exists and into an addition when it does not;
  // no time means neither. The seconds of the record are kept, so 08:07 typed over 08:07:09 is no
  // change and sends no edit.
  const auto place = [&](const std::optional<std::string>& record, const std::string& date,
                         const std::optional<std::string>& time, int kind, const char* label) {
    if (!time) return;
    if (record) {
      const std::string timestamp = date + " " + *time + ":" + seconds_of(*record);
      // `kind` is the value of the punch column, 0 for in and 1 for out, and also tells which of
      // the two ids belongs to the record.
      const std::string id = kind == 0 ? f[1] : f[4];
      if (timestamp != *record) {
        edits.push_back(json{{"id", std::stoll(id)}, {"prevTimestamp", *record}, {"timestamp", timestamp}});
        touched.insert(date_of(*record));
        touched.insert(date);
      }
      return;
    }
    additions.push_back(json{{"timestamp", date + " " + *time + ":00"}, {"userId", step.user}, {"status", 0},
                             {"punch", kind}, {"punchLabel", label}, {"deviceSerial", serial}});
    touched.insert(date);
  };
  place(in, in_date, in_time, 0, "check-in");
  place(out, out_date, out_time, 1, "check-out");
  // With both times as they stand the dialog still saves: the owner's
  // decision on the session as it is.
  if (edits.empty() && additions.empty() && !(in && out)) return;
  // The dialog names the session by its check-in and check-out records.
  const auto record_id = [](const std::string& id) { return id == "-" ? json() : json(std::stoll(id)); };
  json input{{"edits", edits},
             {"additions", additions},
             {"userId", step.user},
             {"workDate", session_date},
             {"reason", "fixed times"},
             {"session", json{{"checkInId", record_id(f[1])}, {"checkOutId", record_id(f[4])}}}};
  const json reply = correct(input, step.user);
  if (!reply.contains("ok")) return;
  // Earlier decisions over these punches are flagged before the new one is remembered further
  // down. In the other order the new decision would itself be flagged as having lost its punch.
  for (const auto& edit : edits) punch_changed(edit["id"].get<std::int64_t>());
  for (const auto& date : touched) mark_stale(step.user, date);
  recalculate(*touched.begin(), *touched.rbegin(), step.user);
  // The correction's own answer names the session it decided.
  const json& decided = reply["ok"]["decision"];
  // Without a decision in the answer there is nothing to hold the program to, though the punches
  // were moved and the days have been run.
  if (!decided.is_object()) return;
  const auto id_of = [](const json& value) {
    return value.is_number_integer() ? std::optional(value.get<std::int64_t>()) : std::nullopt;
  };
  Decision decision;
  decision.session_id = decided["sessionId"].get<std::int64_t>();
  decision.user = step.user;
  decision.work_date = decided["workDate"].get<std::string>();
  decision.review_status = "MODIFIED";
  decision.punch_in_id = id_of(decided["punchInId"]);
  decision.punch_out_id = id_of(decided["punchOutId"]);
  decision.log_id = corrections.empty() ? 0 : corrections.back().log_id;
  remember(std::move(decision));
}

// The n-th session of the employee awaiting review, or of anyone when the
// employee has none: the owner decides what the list shows of the open
// payroll periods (a finalized one's sessions refuse any decision), and the
// dialog recalculates the day.
void World::decide(const Step& step) {
  // Passing null as the employee lists the sessions of everyone. If the command fails, `ok` gives
  // null, which the is_array test turns into an empty list.
  const auto open_pending = [&](const json& employee) {
    json listed = program.ok("get_pending_review_sessions",
                             json{{"startDate", kWholeFrom}, {"endDate", kWholeTo}, {"employeeId", employee}});
    json open = json::array();
    if (!listed.is_array()) return open;
    for (const json& session : listed) {
      if (!finalized(session["work_date"].get<std::string>())) open.push_back(session);
    }
    return open;
  };
  json pending = open_pending(step.user);
  if (pending.empty()) pending = open_pending(nullptr);
  // The two counters together tell how many Decide steps found a session to decide. A review that
  // is refused afterwards still counts in the second one.
  ++decide_steps;
  if (pending.empty()) return;
  ++decide_steps_deciding;
  const json& session = pending[static_cast<std::size_t>(step.index) % pending.size()];
  const json reply = program.call(
      "review_attendance_session",
      json{{"sessionId", session["id"]},
           {"action", json{{"action", step.approve ? "approve" : "reject"}, {"reviewed_by", "owner"}}}});
  if (!reply.contains("ok")) {
    notes.push_back("review refused: " + reply.dump());
    return;
  }
  // Gives the number, or nothing when the field is null. It serves for punch ids and, further
  // down, for the minutes.
  const auto id_of = [](const json& value) {
    return value.is_number_integer() ? std::optional(value.get<std::int64_t>()) : std::nullopt;
  };
  Decision decision;
  decision.session_id = session["id"].get<std::int64_t>();
  decision.user = session["user_id"].get<std::string>();
  decision.work_date = session["work_date"].get<std::string>();
  decision.review_status = step.approve ? "APPROVED" : "REJECTED";
  decision.punch_in_id = id_of(session["punch_in_id"]);
  decision.punch_out_id = id_of(session["punch_out_id"]);
  // A session without minutes (no check-out yet) is kept by its punches alone.
  if (step.approve) decision.minutes = id_of(session["duration_minutes"]);
  // The review dialog recalculates the day once the decision is saved.
  recalculate(decision.work_date, decision.work_date, decision.user);
  // No day is marked stale in this method, because a decision moves no punch.
  remember(std::move(decision));
}

// Gives the punch's present time with a space in place of a T, so that times can be compared as
// text. A deleted punch still has its row and still gives a time; a missing id or row gives none.
std::optional<std::string> World::punch_time(std::optional<std::int64_t> id) {
  if (!id) return std::nullopt;
  const auto found = program.rows("SELECT REPLACE(timestamp, 'T', ' ') FROM attendance WHERE id = " + std::to_string(*id));
  if (found.empty()) return std::nullopt;
  return found[0];
}

// A new decision stands for every earlier one over its punches or within its
// hours: the owner decided that day again.
void World::remember(Decision decision) {
  // The times are stored as they are now. Later moves change the punches but not these two, which
  // keep the hours the owner decided on.
  decision.in_time = punch_time(decision.punch_in_id);
  decision.out_time = punch_time(decision.punch_out_id);
  // With one punch the hours shrink to that single moment. With neither, both ends are empty text,
  // and as no real time is smaller than or equal to that, `within` matches nothing.
  const std::string first = decision.in_time.value_or(decision.out_time.value_or(""));
  const std::string last = decision.out_time.value_or(first);
  // Only decisions of the same employee can be replaced. A new one from 08:00 to 17:00 drops an
  // old one whose check-out was at 12:05, even if they share neither session nor punch.
  std::erase_if(decisions, [&](const Decision& old) {
    if (old.user != decision.user) return false;
    const auto shares = [&](const std::optional<std::int64_t>& id) {
      // Two empty optionals compare equal, so without the test of `id` two decisions that both
      // lack a check-out would seem to share a punch.
      return id && (id == decision.punch_in_id || id == decision.punch_out_id);
    };
    const auto within = [&](const std::optional<std::string>& time) { return time && *time >= first && *time <= last; };
    return old.session_id == decision.session_id || shares(old.punch_in_id) || shares(old.punch_out_id) ||
           within(old.in_time) || within(old.out_time);
  });
  decisions.push_back(std::move(decision));
}

// Flags every decision resting on this punch. Nothing here takes the flag off again; it goes when
// the decision is replaced or reverted.
void World::punch_changed(std::int64_t id) {
  for (Decision& decision : decisions) {
    if (decision.punch_in_id == id || decision.punch_out_id == id) decision.punch_moved = true;
  }
}

// Another terminal's presses inside the decided hours, or just before the
// check-in and after the check-out, or both.
void World::press_around(const Step& step) {
  if (decisions.empty()) return;
  const Decision& decision = decisions[static_cast<std::size_t>(step.index) % decisions.size()];
  // Read afresh from the table, so the presses fall around where the punches are now and not where
  // they were when the decision was made.
  const auto in = punch_time(decision.punch_in_id), out = punch_time(decision.punch_out_id);
  if (!in && !out) return;
  const std::string first = in.value_or(*out), last = out.value_or(*in);
  // Works on full moments, so the date follows: 2024-03-05 23:59:50 plus 23 seconds is 2024-03-06
  // 00:00:13. clock_moved would stay within the one day.
  const auto moved = [](const std::string& time, std::int64_t seconds) {
    const DateTime at = *parse_timestamp_text(time);
    return format_timestamp(DateTime::from_seconds_since_epoch(at.seconds_since_epoch() + seconds));
  };
  const std::int64_t length = parse_timestamp_text(last)->seconds_since_epoch() - parse_timestamp_text(first)->seconds_since_epoch();
  std::vector<Punch> punches;
  // Starts from the middle and adds the shifts as seconds. From 08:00:00 to 17:00:00 half the
  // length is 16200 seconds, which is 12:30:00; shifts of 5 and 2 give 12:30:03.
  if (step.inside) punches.push_back({decision.user, moved(first, length / 2 + step.in_shift - step.out_shift)});
  // In this step `approve` decides whether presses outside the hours are made. With both shifts at
  // 5, a session from 08:00:00 to 17:00:00 gets presses at 07:54:43 and 17:05:23. A shift of zero
  // or less leaves that side out.
  if (step.approve) {
    if (step.in_shift > 0) punches.push_back({decision.user, moved(first, -step.in_shift * 60 - 17)});
    if (step.out_shift > 0) punches.push_back({decision.user, moved(last, step.out_shift * 60 + 23)});
  }
  bring_punches(punches, "SN2", false);
}

// Sorts by time and then by id, so the same index finds the same punch on every run of a scenario.
// The T is replaced before sorting, as otherwise USB punches would sort after all others of their
// date. The index wraps around the list.
std::optional<std::pair<std::int64_t, std::string>> World::live_punch(const std::string& user, std::int64_t index) {
  const auto live = program.rows("SELECT id, REPLACE(timestamp, 'T', ' ') FROM attendance WHERE user_id = " +
                                 sql_text(user) + " AND deleted_at IS NULL ORDER BY 2, 1");
  if (live.empty()) return std::nullopt;
  const std::string& row = live[static_cast<std::size_t>(index) % live.size()];
  const std::size_t bar = row.find('|');
  return std::pair(std::stoll(row.substr(0, bar)), row.substr(bar + 1));
}

// The punch editor's move: a correction of the one punch, then the
// recalculation of the days around its old and new dates.
void World::move_punch(const Step& step) {
  const auto punch = live_punch(step.user, step.index);
  if (!punch) return;
  move_punch_by(step.user, *punch, step.in_shift);
}

// Shared by the two steps that move a punch. `time` must be the punch's present time in the
// spelling with a space, as live_punch and punch_time give it; it is sent as the previous
// timestamp.
void World::move_punch_by(const std::string& user, const std::pair<std::int64_t, std::string>& punch,
                          std::int64_t minutes) {
  const auto& [id, time] = punch;
  const DateTime at = *parse_timestamp_text(time);
  // The seconds are kept and the date may change: 2024-03-05 23:50:00 moved by 20 becomes
  // 2024-03-06 00:10:00.
  const std::string to = format_timestamp(DateTime::from_seconds_since_epoch(at.seconds_since_epoch() + minutes * 60));
  json input{{"edits", json::array({json{{"id", id}, {"prevTimestamp", time}, {"timestamp", to}}})},
             {"additions", json::array()},
             {"userId", user},
             {"workDate", date_of(time)},
             {"reason", "moved"}};
  const json reply = correct(input, user);
  if (!reply.contains("ok")) return;
  punch_changed(id);
  // The minutes can be negative, so the new date may be the earlier one.
  const std::string from = std::min(date_of(time), date_of(to)), last = std::max(date_of(time), date_of(to));
  mark_stale(user, date_of(time));
  mark_stale(user, date_of(to));
  // One day further on each side takes in all the marks just made. For a move from the 5th to the
  // 6th those are the 4th to the 7th, which is the range run here.
  recalculate(plus_days(from, -1), plus_days(last, 1), user);
}

// The check-in (or, for odd `index`, the check-out) of the n-th session
// awaiting review outside finalized periods, moved by the punch editor.
void World::move_review_punch(const Step& step) {
  const json listed =
      program.ok("get_pending_review_sessions", json{{"startDate", kWholeFrom}, {"endDate", kWholeTo}, {"employeeId", nullptr}});
  std::vector<json> open;
  if (listed.is_array()) {
    for (const json& session : listed) {
      if (!finalized(session["work_date"].get<std::string>())) open.push_back(session);
    }
  }
  if (open.empty()) return;
  // The index picks the session and, by being odd or even, the punch: 3 with two sessions means
  // the second session and its check-out.
  const json& session = open[static_cast<std::size_t>(step.index) % open.size()];
  const json* first = &session["punch_in_id"];
  const json* second = &session["punch_out_id"];
  // Only the pointers change places; the session's JSON stays as listed. The other punch then
  // serves when the preferred one is missing.
  if (step.index % 2 == 1) std::swap(first, second);
  const json& chosen = first->is_number_integer() ? *first : *second;
  if (!chosen.is_number_integer()) return;
  const auto time = punch_time(chosen.get<std::int64_t>());
  if (!time) return;
  move_punch_by(session["user_id"].get<std::string>(), {chosen.get<std::int64_t>(), *time}, step.in_shift);
}

// Sends a correction and keeps what is needed to revert it: the input has the old and new times,
// the result has what the program added or merged. Whether an entry was written is told from the
// highest log id before and after the call.
json World::correct(const json& input, const std::string& user) {
  const auto newest = [&] {
    const auto found = program.rows("SELECT COALESCE(MAX(id), 0) FROM attendance_edit_log");
    return found.empty() ? std::int64_t{0} : std::stoll(found[0]);
  };
  const std::int64_t before = newest();
  const json reply = program.call("apply_attendance_correction", json{{"input", input}});
  if (!reply.contains("ok")) {
    notes.push_back("correction refused: " + reply.dump());
    return reply;
  }
  // A correction that changed nothing leaves no entry to revert.
  const std::int64_t entry = newest();
  if (entry == before) return reply;
  corrections.push_back(Correction{input, reply["ok"], entry, user});
  return reply;
}

// The edit history's Revert on a correction, counted back from the latest
// (0: the latest), as the panel sends it: the moved punches back to their
// times, those it added deleted, those it hid restored, the session's row as
// it was, and the entry's id; then the panel's recalculation of its dates.
void World::revert(const Step& step) {
  if (corrections.empty()) return;
  const std::size_t back = static_cast<std::size_t>(step.index) % corrections.size();
  // Counts from the end: with four corrections, index 5 wraps to 1 and picks the one at position
  // 2. A reverted correction stays in the list, so a later step may pick it again.
  const Correction correction = corrections[corrections.size() - 1 - back];
  json edits = json::array();
  std::set<std::string> dates{correction.input["workDate"].get<std::string>()};
  for (const json& edit : correction.input["edits"]) {
    // The two times change places: the edit's new time becomes the one to move from, and its
    // previous time the one to return to.
    edits.push_back(json{{"id", edit["id"]}, {"fromTimestamp", edit["timestamp"]}, {"timestamp", edit["prevTimestamp"]}});
    dates.insert(date_of(edit["timestamp"].get<std::string>()));
    dates.insert(date_of(edit["prevTimestamp"].get<std::string>()));
  }
  for (const json& addition : correction.input["additions"]) dates.insert(date_of(addition["timestamp"].get<std::string>()));
  // A correction that added, merged or decided nothing may lack those keys, so each has an empty
  // value to fall back on.
  json input{{"edits", edits},
             {"deleteIds", correction.result.value("addedIds", json::array())},
             {"restorePunches", correction.result.value("mergedPunches", json::array())},
             {"userId", correction.user},
             {"workDate", correction.input["workDate"]},
             {"decision", correction.result.value("decision", json())},
             {"sourceLogId", correction.log_id}};
  const json reply = program.call("revert_attendance_correction", json{{"input", input}});
  if (!reply.contains("ok")) {
    notes.push_back("revert refused: " + reply.dump());
    return;
  }
  // The decision the entry made is taken back with it; the punches the
  // revert moved or deleted are no longer those any other decision kept.
  if (correction.log_id != 0) {
    std::erase_if(decisions, [&](const Decision& decision) { return decision.log_id == correction.log_id; });
  }
  // By now the decision made by this entry is gone from the list, so the flag reaches only other
  // decisions that rest on the same punches.
  for (const json& edit : edits) punch_changed(edit["id"].get<std::int64_t>());
  for (const json& id : input["deleteIds"]) {
    if (id.is_number_integer()) punch_changed(id.get<std::int64_t>());
  }
  for (const auto& date : dates) mark_stale(correction.user, date);
  // The dates and their neighbours are all inside this range, so the marks set just before are
  // cleared again.
  recalculate(plus_days(*dates.begin(), -1), plus_days(*dates.rbegin(), 1), correction.user);
}

// The punch editor's deletion, as the page stores it, then the
// recalculation of the day and the days beside it.
void World::delete_punch(const Step& step) {
  const auto punch = live_punch(step.user, step.index);
  if (!punch) return;
  const std::string date = date_of(punch->second);
  // The deletion below is written straight to the table, so the refusal for a finalized date is
  // made here.
  if (finalized(date)) {
    notes.push_back("deletion inside a finalized period refused: " + punch->second);
    return;
  }
  // The row stays and is only marked as deleted. punch_time can still read it, and store_punches
  // still knows it, so a terminal bringing the same line again does not restore the punch.
  program.exec("UPDATE attendance SET deleted_at = datetime('now') WHERE id = " + std::to_string(punch->first));
  punch_changed(punch->first);
  mark_stale(step.user, date);
  recalculate(plus_days(date, -1), plus_days(date, 1), step.user);
}

// The catalogue's shift saved with its hours moved, as the shift editor saves
// it; nothing is recalculated, the hours view no longer calls its days settled.
void World::save_shift_timing(const Step& step) {
  if (!step.shift) return;
  save_shift(*step.shift, [&](json& input) {
    // clock_moved expects a full timestamp, so the time of day is given a date and seconds that do
    // not affect the result. 23:30 moved by 45 becomes 00:15.
    input["start_time"] = clock_moved("2000-01-01 " + input["start_time"].get<std::string>() + ":00", step.in_shift);
    input["end_time"] = clock_moved("2000-01-01 " + input["end_time"].get<std::string>() + ":00", step.out_shift);
  });
}

// The catalogue's shift saved with another break; nothing is recalculated.
void World::save_shift_break(const Step& step) {
  if (!step.shift) return;
  // A negative step value is stored as a break of zero.
  save_shift(*step.shift, [&](json& input) { input["break_deduction_mins"] = std::max<std::int64_t>(step.in_shift, 0); });
}

// Saves the whole shift as the catalogue lists it, with only `change` applied, so earlier timing
// or break changes are kept. Every planned day of the shift is then marked stale with its
// neighbours, and stays so until a later run. A refused save returns before any marking.
void World::save_shift(std::int64_t id, const std::function<void(json&)>& change) {
  const json shifts = program.ok("get_shift_defs", json::object());
  if (!shifts.is_array()) return;
  for (const json& shift : shifts) {
    if (shift["id"] != id) continue;
    json input = shift;
    // These keys are taken out because the shift goes back as an input; its id is passed beside
    // it.
    for (const char* key : {"id", "archived", "created_at", "updated_at", "timing_changed_at"}) input.erase(key);
    change(input);
    const json reply = program.call("save_shift_def", json{{"id", id}, {"input", input}});
    if (!reply.contains("ok")) {
      notes.push_back("shift save refused: " + reply.dump());
      return;
    }
  }
  for (const auto& row : program.rows("SELECT user_id, date FROM shift_assignments WHERE shift_id = " + std::to_string(id))) {
    const std::size_t bar = row.find('|');
    mark_stale(row.substr(0, bar), row.substr(bar + 1));
  }
}

void World::finalize(const Step& step) {
  // Writes the finalized period straight into the table, without a draft or any payroll entries.
  // finalize_draft goes through payroll's own commands instead.
  program.exec("INSERT INTO payroll_periods (name, start_date, end_date, status, generated_at, finalized_at) VALUES "
               "('Closed " + step.from + "', " + sql_text(step.from) + ", " + sql_text(step.to) +
               ", 'finalized', datetime('now'), datetime('now'))");
  // The period has to be in the list before the next line, because `finalized` looks there. Marks
  // inside it are dropped, as no run will clear them.
  periods.emplace_back(step.from, step.to);
  std::erase_if(stale, [&](const auto& key) { return finalized(key.second); });
}

// Adds to `paid` and does not replace it. Anything that is not an array, such as the null given
// while a draft is being finalized, adds nothing.
void DoorReply::read_paid(const json& entries) {
  if (!entries.is_array()) return;
  for (const json& entry : entries) {
    paid[std::to_string(entry["user_id"].get<std::int64_t>())] +=
        entry["minutes_regular"].get<std::int64_t>() + entry["minutes_overtime"].get<std::int64_t>();
  }
}

// Takes the days of both maps, since a day may be missing from one of them; a missing day counts
// as zero. With 480 minutes from scratch and none read by payroll, 480 is added to the employee's
// total and the day is noted as differing.
void DoorReply::compare_days(const DayFigures& from_scratch, const DayFigures& read_by_payroll) {
  std::set<std::pair<std::string, std::string>> days;
  for (const auto* figures : {&from_scratch, &read_by_payroll}) {
    for (const auto& [key, minutes] : *figures) {
      // The figures from scratch cover the whole span, so they are cut to the reply's own range
      // before they are added up.
      if (key.second >= from && key.second <= to) days.insert(key);
    }
  }
  for (const auto& key : days) {
    const auto of = [&](const DayFigures& figures) {
      const auto found = figures.find(key);
      return found == figures.end() ? std::int64_t{0} : found->second;
    };
    scratch[key.first] += of(from_scratch);
    if (of(from_scratch) != of(read_by_payroll)) differing_days.insert(key);
  }
}

// The days are named only in the text of the message, so each ISO date found there is taken as
// named for that employee. Issues with another code, or without a numeric employee, are passed
// over.
void DoorReply::read_named(const json& issues) {
  if (!issues.is_array()) return;
  static const std::regex date_pattern("[0-9]{4}-[0-9]{2}-[0-9]{2}");
  for (const json& issue : issues) {
    if (issue.value("code", "") != "attendance_not_current" || !issue["user_id"].is_number_integer()) continue;
    const std::string user = std::to_string(issue["user_id"].get<std::int64_t>());
    named_users.insert(user);
    const std::string message = issue.value("message", "");
    for (std::sregex_iterator it(message.begin(), message.end(), date_pattern), end; it != end; ++it) {
      named_days.insert({user, it->str()});
    }
  }
}

// Gives nothing when the reply is in order for this employee, and otherwise the text of the
// violation. With 960 paid, 1440 from scratch, the 5th differing and the 6th named, it gives
// nothing; with no day named, the text has both totals and the 5th.
std::optional<std::string> DoorReply::unnamed(const std::string& user) const {
  const auto of = [&](const std::map<std::string, std::int64_t>& figures) {
    const auto it = figures.find(user);
    return it == figures.end() ? std::int64_t{0} : it->second;
  };
  // Totals are compared first, so days whose differences cancel out over the range need no
  // warning.
  if (of(paid) == of(scratch)) return std::nullopt;
  // A day counts as named with the day before or after it: a night's or a
  // late shop day's punches dated the next morning are named on their date.
  const auto named = [&](const std::pair<std::string, std::string>& key) {
    for (const std::int64_t offset : {0, -1, 1}) {
      if (named_days.count({key.first, plus_days(key.second, offset)})) return true;
    }
    return false;
  };
  std::string days;
  for (const auto& key : differing_days) {
    if (key.first == user && !named(key)) days += (days.empty() ? "" : ", ") + key.second;
  }
  // Both are needed: the employee is named, and no differing day is left over. If only the name is
  // missing, the text says so in place of the days.
  if (named_users.count(user) && days.empty()) return std::nullopt;
  return std::to_string(of(paid)) + " minutes, a run from scratch " + std::to_string(of(scratch)) +
         "; not named: " + (days.empty() ? std::string("the employee") : days);
}

// Has to be called before anything else changes the database, as both the run from scratch and
// payroll's inputs are taken from its present state. The copy goes to a subfolder that is emptied
// on each call.
DoorReply World::door_reply(const std::string& door, std::int64_t period_id, const std::string& from,
                            const std::string& to, const json& entries, const json& issues) {
  DoorReply reply;
  reply.door = door;
  reply.period_id = period_id;
  reply.from = from;
  reply.to = to;
  reply.read_paid(entries);
  reply.compare_days(program.minutes_from_scratch(program.folder() + "/door"), program.paid_minutes(from, to));
  reply.read_named(issues);
  return reply;
}

// The Payroll page's Save over from..to, for every employee, with nothing
// recalculated first (the punches stored since the preview are the door's
// to name).
void World::save_draft(const Step& step) {
  // Employees are sent as numbers, so their names in the scenario must be numeric; stoll throws on
  // any other text.
  json uids = json::array();
  for (const auto& user : scenario.users) uids.push_back(std::stoll(user));
  const json reply = program.call("payroll_generate", json{{"startDate", step.from},
                                                           {"endDate", step.to},
                                                           {"name", "Draft " + step.from},
                                                           {"adjustments", json::array()},
                                                           {"userIds", uids}});
  if (!reply.contains("ok")) {
    notes.push_back("draft refused: " + reply.dump());
    return;
  }
  const json& detail = reply["ok"];
  const std::int64_t id = detail["period"]["id"].get<std::int64_t>();
  // The range is kept with the id because the later steps on this draft compare over the same
  // dates.
  drafts.emplace_back(id, step.from, step.to);
  door_replies.push_back(
      door_reply("payroll_generate", id, step.from, step.to, detail["entries"], detail.value("issues", json())));
}

void World::recalculate_draft(const Step& step) {
  if (drafts.empty()) return;
  // A draft that has been finalized stays in the list, so it can be picked again; if the program
  // refuses, that is only noted.
  const auto& [id, from, to] = drafts[static_cast<std::size_t>(step.index) % drafts.size()];
  const json reply = program.call("payroll_recalculate", json{{"periodId", id}});
  if (!reply.contains("ok")) {
    notes.push_back("draft recalculation refused: " + reply.dump());
    return;
  }
  door_replies.push_back(
      door_reply("payroll_recalculate", id, from, to, reply["ok"]["entries"], reply["ok"].value("issues", json())));
}

// Finalize on a saved draft; the run from scratch is taken first, as the
// moment of finalizing (once the period is finalized, no run writes there).
void World::finalize_draft(const Step& step) {
  if (drafts.empty()) return;
  const auto [id, from, to] = drafts[static_cast<std::size_t>(step.index) % drafts.size()];
  // Entries and issues are left empty for now, and only the comparison is made. If finalizing is
  // refused, this reply is dropped.
  DoorReply reply = door_reply("payroll_finalize", id, from, to, json(), json());
  const json done = program.call("payroll_finalize", json{{"periodId", id}});
  if (!done.contains("ok")) {
    notes.push_back("finalize refused: " + done.dump());
    return;
  }
  const json detail = program.ok("payroll_get_period", json{{"periodId", id}});
  // The paid minutes come from the period as stored after finalizing, set against the figures
  // taken before it.
  if (detail.is_object()) reply.read_paid(detail["entries"]);
  door_replies.push_back(std::move(reply));
  periods.emplace_back(from, to);
  std::erase_if(stale, [&](const auto& key) { return finalized(key.second); });
}

void World::change_plan(const Step& step) {
  // An employee has one plan per day, so a plan already there gets the new shift. A step without a
  // shift removes the plan.
  if (step.shift) {
    program.exec("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES (" + step.user + ", '" +
                 step.date + "', " + std::to_string(*step.shift) +
                 ", 'scheduled') ON CONFLICT (user_id, date) DO UPDATE SET shift_id = excluded.shift_id");
  } else {
    program.exec("DELETE FROM shift_assignments WHERE user_id = " + step.user + " AND date = '" + step.date + "'");
  }
  mark_stale(step.user, step.date);
  // The Scheduler rebuilds from the day before the change to the employee's
  // last punch, never from before the night that the first punch may close.
  const auto range = program.rows(
      "SELECT MIN(SUBSTR(timestamp, 1, 10)), MAX(SUBSTR(timestamp, 1, 10)) FROM attendance WHERE user_id = " +
      sql_text(step.user) + " AND deleted_at IS NULL");
  // MIN and MAX over no rows still return one row with two NULLs, which `rows` writes as "-|-".
  // The employee then has no live punch, and the marks stay.
  if (range.empty() || range[0] == "-|-") return;
  // Both dates are ten characters long with a bar between them, so the second begins at 11.
  const std::string first = range[0].substr(0, 10), last = range[0].substr(11, 10);
  // The later of the two days wins. A change on 2024-03-05 with a first punch on the 1st starts at
  // the 4th; with a first punch on the 10th it starts at the 9th, and the marks around the 5th
  // remain.
  const std::string from = std::max(plus_days(step.date, -1), plus_days(first, -1));
  // The change lies more than a day after the last punch, so there is nothing to rebuild and its
  // days stay stale.
  if (from > last) return;
  recalculate(from, last, step.user);
}

}  // namespace mt::invariant
