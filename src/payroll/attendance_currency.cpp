/*
 * Finds the days whose stored attendance no longer matches its inputs and turns them into payroll
 * warnings or into a refusal of a draft. Both ways start from the engine's list of such days with
 * the finalized ones taken out. For warnings the days are grouped by employee and reason, then
 * worded as one issue per reason. The draft check reads the period and its employees, refuses if
 * any of them has such a day, and then refuses if a later calculation run touched the same dates.
 */
#include "payroll/attendance_currency.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "payroll/computation.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {
namespace {

constexpr std::string_view kCheckAttendance = "Check attendance: ";

constexpr const char* kSelectDraft =
    "SELECT start_date, end_date, user_ids, generated_at FROM payroll_periods WHERE id = ?1 AND status = 'draft'";
// The order by name is also the order in which a refusal lists the employees.
constexpr const char* kSelectEmployees =
    "SELECT uid, user_id, name FROM users WHERE deleted_at IS NULL ORDER BY name, uid";
// A run over the draft's dates, of everybody or of one of its employees,
// begun in a later second than the draft was written.
constexpr const char* kSelectLaterRun =
    "SELECT EXISTS (SELECT 1 FROM attendance_calculation_runs WHERE from_date <= ?2 AND to_date >= ?1 "
    "AND substr(started_at, 1, 19) > ?3 "
    "AND (user_id IS NULL OR ?4 IS NULL OR user_id IN (SELECT value FROM json_each(?4))))";

// Before and after the dates, by reason.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kWarningTexts = {{
    {"new punches on ", " \u2014 not counted until those days are recalculated"},
    {"a shift's hours or break changed for ", " \u2014 paid as last calculated until those days are recalculated"},
    {"a punch moved or removed on ", " \u2014 paid as last calculated until those days are recalculated"},
}};

// The set has already sorted the dates and removed repeats, and ISO dates sort by text as they do
// by time.
std::string date_list(const std::set<std::string>& dates) {
  std::string list;
  for (const std::string& date : dates) list += (list.empty() ? "" : ", ") + date;
  return list;
}

struct Employee {
  std::string user_id;
  std::string name;
};

}  // namespace

// Finalized days are dropped, so check_draft_current never refuses a draft because of them. An
// absent list of user numbers stands for everyone.
Result<std::vector<engine::DayNotCurrent>> payable_days_not_current(
    db::Connection& connection, std::string_view start, std::string_view end,
    const std::optional<std::vector<std::string>>& user_numbers) {
  auto days = engine::days_not_current(connection, start, end, user_numbers);
  if (!days) return fail(days.error());
  std::erase_if(*days, [](const engine::DayNotCurrent& day) { return day.finalized; });
  return days;
}

Result<std::vector<engine::DayNotCurrent>> payable_days_not_current(db::Connection& connection,
                                                                    std::string_view start, std::string_view end,
                                                                    const engine::SessionsAlsoRead& also) {
  auto days = engine::days_not_current(connection, start, end, also);
  if (!days) return fail(days.error());
  std::erase_if(*days, [](const engine::DayNotCurrent& day) { return day.finalized; });
  return days;
}

// The reason's numeric value is the index into by_reason, and at() throws if a reason is added
// without room for it.
std::unordered_map<std::string, NotCurrentDates> not_current_dates(const std::vector<engine::DayNotCurrent>& days) {
  std::unordered_map<std::string, NotCurrentDates> dates;
  for (const engine::DayNotCurrent& day : days) {
    dates[day.user_id].by_reason.at(static_cast<std::size_t>(day.reason)).insert(day.date);
  }
  return dates;
}

void add_not_current_warnings(std::int64_t uid, std::string_view name, std::string_view user_id,
                              const NotCurrentDates& dates, std::vector<PayrollIssue>& issues) {
  // The same index picks the wording, so kWarningTexts must stay in the order of the reason
  // values. A reason without dates adds no issue.
  for (std::size_t reason = 0; reason < kWarningTexts.size(); ++reason) {
    if (dates.by_reason[reason].empty()) continue;
    const auto& [before, after] = kWarningTexts[reason];
    issues.push_back(PayrollIssue{std::string(kIssueAttendanceNotCurrent), uid,
                                  std::string(name) + " (" + std::string(user_id) + "): " + std::string(before) +
                                      date_list(dates.by_reason[reason]) + std::string(after)});
  }
}

// Success means that nothing speaks against the draft, which includes there being no draft with
// this id. The stale days are checked first because that refusal can name employees and dates,
// while the later-run refusal is a fixed text.
Status check_draft_current(db::Connection& connection, std::int64_t period_id) {
  // Only failed reads get this prefix; the two refusals below are returned without it.
  const auto failed = [](const std::string& cause) { return fail(std::string(kCheckAttendance) + cause); };
  auto draft = connection.prepare(kSelectDraft);
  if (!draft) return failed(draft.error());
  if (auto bound = draft->bind_all(period_id); !bound) return failed(bound.error());
  auto found = draft->step();
  if (!found) return failed(found.error());
  if (!*found) return {};
  const std::string start = draft->text(0);
  const std::string end = draft->text(1);
  const auto selection = parse_user_selection(draft->optional_text(2));
  const std::optional<std::string> generated_at = draft->optional_text(3);
  // Ends the read of the period before the next queries run; its values have been copied out by
  // now.
  if (auto ended = draft->reset(); !ended) return failed(ended.error());

  auto rows = connection.prepare(kSelectEmployees);
  if (!rows) return failed(rows.error());
  std::vector<Employee> employees;
  for (;;) {
    auto step = rows->step();
    if (!step) return failed(step.error());
    if (!*step) break;
    const std::int64_t uid = rows->int64(0);
    // The draft selects by uid while attendance goes by user_id, so the selection is applied here,
    // where both are at hand. No selection keeps everyone.
    if (selection && std::find(selection->begin(), selection->end(), uid) == selection->end()) continue;
    employees.push_back({rows->text(1), rows->text(2)});
  }
  // None and an empty list differ: a selection that matches no remaining employee gives an empty
  // list, not everyone.
  std::optional<std::vector<std::string>> numbers;
  if (selection) {
    numbers.emplace();
    for (const Employee& employee : employees) numbers->push_back(employee.user_id);
  }

  auto days = payable_days_not_current(connection, start, end, numbers);
  if (!days) return failed(days.error());
  // Reasons are merged here, so a date that is stale for two reasons is named once.
  std::map<std::string, std::set<std::string>> dates_of;
  for (const engine::DayNotCurrent& day : *days) dates_of[day.user_id].insert(day.date);
  std::string named;
  for (const Employee& employee : employees) {
    const auto dates = dates_of.find(employee.user_id);
    // Only employees read above are named, so a stale day of a deleted user does not hold up the
    // draft.
    if (dates == dates_of.end()) continue;
    named += (named.empty() ? "" : "; ") + employee.name + " (" + employee.user_id + ") on " + date_list(dates->second);
  }
  if (!named.empty()) return fail(std::string(kAttendanceNotCurrent) + named + std::string(kRecalculateThenFinalize));

  // Without a generation time there is nothing to compare runs with, so the draft passes.
  if (!generated_at) return {};
  auto later = connection.prepare(kSelectLaterRun);
  if (!later) return failed(later.error());
  std::optional<std::string> selected;
  // The query unpacks this JSON array with json_each. Left unset it makes ?4 null, and then a run
  // of any single employee counts as well.
  if (numbers) selected = nlohmann::json(*numbers).dump();
  if (auto bound = later->bind_all(start, end, *generated_at, selected); !bound) return failed(bound.error());
  auto row = later->step();
  if (!row) return failed(row.error());
  if (*row && later->int64(0) != 0) return fail(std::string(kDraftOlderThanAttendance));
  return {};
}

}  // namespace mt::payroll
