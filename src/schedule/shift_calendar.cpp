/*
 * Turns dated assignments and weekly templates into one row per employee and date.
 * build_shift_calendar first loads the rows it needs, then walks the dates and looks up each pair
 * in memory, so the number of queries does not grow with the range. Dates are compared as text
 * throughout, which puts them in time order because they are zero-padded with the year first. The
 * two commands differ in how they form the range and then share run_calendar.
 */
#include "schedule/shift_calendar.hpp"

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "core/dates.hpp"
#include "dispatch/dispatch.hpp"
#include "dispatch/json_fields.hpp"
#include "schedule/shift_records.hpp"

namespace mt::schedule {
namespace {

constexpr std::string_view kQueryUsers = "Query users: ";
constexpr std::string_view kInvalidFromYear = "Invalid from year";
constexpr std::string_view kInvalidFromMonth = "Invalid from month";
constexpr std::string_view kInvalidFromDay = "Invalid from day";

// "?3,?4" style placeholders for `count` ids numbered from `first`.
std::string placeholders(std::size_t first, std::size_t count) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) list += ",";
    list += "?" + std::to_string(first + i);
  }
  return list;
}

// Here first must be the number that was given to placeholders, and the ids the same list, or
// values land on the wrong parameters. The range query uses 3 because ?1 and ?2 hold the dates.
Status bind_ids(db::Statement& statement, int first, const std::vector<std::int64_t>& ids) {
  int position = first;
  for (std::int64_t id : ids) {
    if (auto bound = statement.bind(position++, id); !bound) return bound;
  }
  return {};
}

Result<std::vector<ShiftAssignment>> read_assignments(db::Connection& connection, std::string_view from,
                                                      std::string_view to,
                                                      const std::optional<std::vector<std::int64_t>>& ids) {
  std::string sql(kAssignmentRead);
  sql += " WHERE a.date >= ?1 AND a.date <= ?2";
  if (ids) sql += " AND a.user_id IN (" + placeholders(3, ids->size()) + ")";
  sql += " ORDER BY a.user_id, a.date";
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(from, to); !bound) return fail(bound.error());
  if (ids) {
    if (auto bound = bind_ids(*statement, 3, *ids); !bound) return fail(bound.error());
  }
  return read_all(*statement, &read_shift_assignment_row);
}

Result<std::vector<ShiftTemplate>> read_templates(db::Connection& connection,
                                                  const std::optional<std::vector<std::int64_t>>& ids) {
  std::string sql(kTemplateRead);
  if (ids) sql += " WHERE t.user_id IN (" + placeholders(1, ids->size()) + ")";
  // The order settles the weekday but not the start date, so templates for one weekday may come in
  // any order of effective_from. template_in_effect therefore compares the starts itself.
  sql += " ORDER BY t.user_id, t.day_of_week";
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (ids) {
    if (auto bound = bind_ids(*statement, 1, *ids); !bound) return fail(bound.error());
  }
  return read_all(*statement, &read_shift_template_row);
}

Result<std::vector<std::int64_t>> read_every_employee(db::Connection& connection) {
  // There is no condition, so soft-deleted employees are included, and no ORDER BY, so the
  // employees come in whatever order the database gives.
  auto statement = connection.prepare("SELECT uid FROM users");
  if (!statement) return fail(statement.error());
  std::vector<std::int64_t> uids;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return uids;
    uids.push_back(statement->int64(0));
  }
}

// The decimal number in `text[at..at+width)`: ASCII digits only.
std::optional<int> read_number(std::string_view text, std::size_t at, std::size_t width) {
  // The text is indexed without a length check: the caller must make sure that it reaches at +
  // width. read_walk_start does so by refusing texts shorter than 10 characters.
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

struct WalkStart {
  int year, month, day;
};

// Only the number positions of `from` are read; `to` is only compared.
Result<WalkStart> read_walk_start(std::string_view from, std::string_view to) {
  if (from.size() < 10 || to.size() < 10) return fail(std::string(kInvalidDateFormat));
  const auto year = read_number(from, 0, 4);
  if (!year) return fail(std::string(kInvalidFromYear));
  const auto month = read_number(from, 5, 2);
  if (!month || *month < 1 || *month > 12) return fail(std::string(kInvalidFromMonth));
  const auto day = read_number(from, 8, 2);
  if (!day) return fail(std::string(kInvalidFromDay));
  // The day has been read as a number but not held against the month's length, so 2024-02-31
  // passes and becomes the first date of the walk.
  return WalkStart{*year, *month, *day};
}

struct WalkDate {
  std::string text;
  int weekday;
};

std::vector<WalkDate> walk_dates(WalkStart at, std::string_view to) {
  std::vector<WalkDate> dates;
  for (;;) {
    std::string text = format_ymd(at.year, at.month, at.day);
    // The end is inclusive, and a start after it gives an empty list. A longer end text such as
    // 2024-03-05T10:00 still includes 2024-03-05, because a text sorts after its own beginning.
    if (std::string_view(text) > to) break;
    dates.push_back({std::move(text), weekday_of(at.year, at.month, at.day)});
    // Tested after the push, so the list can hold exactly kMaxCalendarDates dates. It also ends
    // the walk when no date sorts after the end text, as with an end that starts with a letter.
    if (dates.size() >= kMaxCalendarDates) break;
    // A start day beyond its month moves on to the next month: from 2024-02-31, 32 is more than
    // 29, so the next date is 2024-03-01.
    if (at.day + 1 <= days_in_month(at.year, at.month)) {
      ++at.day;
    } else {
      at.day = 1;
      if (++at.month > 12) {
        at.month = 1;
        ++at.year;
      }
    }
  }
  return dates;
}

// The standard library has no hash for std::pair, so the map needs this one. Two keys with the
// same hash stay apart because the map also compares the pairs themselves.
struct PairHash {
  std::size_t operator()(const std::pair<std::int64_t, std::string>& key) const {
    return std::hash<std::int64_t>()(key.first) * 31 + std::hash<std::string>()(key.second);
  }
};

ShiftCalendarDay assignment_day(const ShiftAssignment& assignment, const std::string& date, std::int64_t uid) {
  return ShiftCalendarDay{date,
                          uid,
                          assignment.shift_id,
                          assignment.name,
                          assignment.color,
                          assignment.start_time,
                          assignment.end_time,
                          assignment.status,
                          CalendarSource::Assignment,
                          assignment.note,
                          assignment.id};
}

// A template has no status, note or assignment id to pass on, so the day is reported as Scheduled
// with an empty note and no override_id.
ShiftCalendarDay template_day(const ShiftTemplate& chosen, const std::string& date, std::int64_t uid) {
  return ShiftCalendarDay{date,           uid,           chosen.shift_id,
                          chosen.name,    chosen.color,  chosen.start_time,
                          chosen.end_time, AssignmentStatus::Scheduled, CalendarSource::Template,
                          {},             std::nullopt};
}

// Of the templates for one weekday (in read order), the one in effect on
// `date` with the latest start; on a tie the later one read.
const ShiftTemplate* template_in_effect(const std::vector<const ShiftTemplate*>& group, const std::string& date) {
  const ShiftTemplate* chosen = nullptr;
  for (const ShiftTemplate* candidate : group) {
    if (candidate->effective_from > date) continue;
    // The last day is inclusive, and a template without effective_to has no end.
    if (candidate->effective_to && *candidate->effective_to < date) continue;
    // With one open template from 2024-01-01 and another from 2024-06-01 to 2024-06-30, the second
    // is chosen on 2024-06-15. On 2024-07-01 it has ended and the first applies again.
    if (chosen == nullptr || candidate->effective_from >= chosen->effective_from) chosen = candidate;
  }
  return chosen;
}

// The result must hold a value, since it is dereferenced without a test. run_calendar returns a
// failure before it gets here.
json calendar_reply(Result<std::vector<ShiftCalendarDay>>& days) {
  json list = json::array();
  list.get_ref<json::array_t&>().reserve(days->size());
  for (const auto& day : *days) list.push_back(day);
  return list;
}

CommandResult run_calendar(const CommandContext& call, const std::string& from, const std::string& to,
                           const std::optional<std::vector<std::int64_t>>& ids) {
  // The connection is opened before the dates are looked at, so a failure to open it is reported
  // ahead of a bad date.
  auto connection = open_database_connection(call.app());
  if (!connection) return fail(connection.error());
  auto days = build_shift_calendar(*connection, from, to, ids);
  if (!days) return fail(days.error());
  return calendar_reply(days);
}

}  // namespace

std::string_view calendar_source_text(CalendarSource source) {
  switch (source) {
    case CalendarSource::Assignment: return "assignment";
    case CalendarSource::Template: return "template";
    case CalendarSource::Default: break;
  }
  return "default";
}

int days_in_month(int year, int month) {
  if (month < 1 || month > 12) return 30;
  // The mt:: qualifier is needed: without it the name would find this function itself and the call
  // would recurse without end.
  return mt::days_in_month(year, month);
}

std::string format_ymd(int year, int month, int day) {
  // Three 32-bit numbers take at most 11 characters each, so with two dashes and the closing zero
  // 36 bytes are enough.
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

int weekday_of(int year, int month, int day) {
  // From the first of the month, so that a day number past the month's end
  // (a start the walk accepts as given) still has a weekday.
  const int first = Date{year, month, 1}.weekday();
  // 2024-02-01 is a Thursday, so first is 3, and day 31 gives (3 + 30 % 7 + 7) % 7 = 5, a
  // Saturday. The added 7 keeps day 0 from going negative: with first 0 it gives 6.
  return static_cast<int>((first + (static_cast<std::int64_t>(day) - 1) % 7 + 7) % 7);
}

void to_json(json& out, const ShiftCalendarDay& day) {
  out = JsonFields(11)
            .add("date", day.date)
            .add("user_id", day.user_id)
            .add("shift_id", day.shift_id ? json(*day.shift_id) : json(nullptr))
            .add("name", day.name)
            .add("color", day.color)
            .add("start_time", day.start_time)
            .add("end_time", day.end_time)
            .add("status", assignment_status_text(day.status))
            .add("source", calendar_source_text(day.source))
            .add("note", day.note)
            .add("override_id", day.override_id ? json(*day.override_id) : json(nullptr))
            .take();
}

Result<std::vector<ShiftCalendarDay>> build_shift_calendar(db::Connection& connection, std::string_view from,
                                                           std::string_view to,
                                                           const std::optional<std::vector<std::int64_t>>& user_ids) {
  // An empty list skips the reads but not the date checks, so a bad start date fails even when
  // nobody is asked for. An absent list is different and stands for everyone.
  const bool nobody = user_ids && user_ids->empty();

  // The reads come before the date checks: a database failure is the one
  // reported when both go wrong.
  std::vector<ShiftAssignment> assignments;
  std::vector<ShiftTemplate> templates;
  std::vector<std::int64_t> employees;
  if (!nobody) {
    auto read = read_assignments(connection, from, to, user_ids);
    if (!read) return fail(with_prefix(kQueryAssignments, read.error()));
    assignments = std::move(*read);
    auto plans = read_templates(connection, user_ids);
    if (!plans) return fail(with_prefix(kQueryTemplates, plans.error()));
    templates = std::move(*plans);
    if (user_ids) {
      // The list is taken as sent, so a repeated uid gets its days repeated, although the queries
      // return its rows once.
      employees = *user_ids;
    } else {
      auto everyone = read_every_employee(connection);
      if (!everyone) return fail(with_prefix(kQueryUsers, everyone.error()));
      employees = std::move(*everyone);
    }
  }

  auto start = read_walk_start(from, to);
  if (!start) return fail(start.error());
  const std::vector<WalkDate> dates = walk_dates(*start, to);

  // Both maps hold pointers into assignments and templates, so neither vector may be changed or
  // moved from until the days are built. If two assignments share an employee and a date, the last
  // one read stays.
  std::unordered_map<std::pair<std::int64_t, std::string>, const ShiftAssignment*, PairHash> by_day;
  for (const auto& assignment : assignments) by_day[{assignment.user_id, assignment.date}] = &assignment;
  std::map<std::pair<std::int64_t, int>, std::vector<const ShiftTemplate*>> by_weekday;
  // Appending keeps the read order within a weekday, which template_in_effect relies on for ties.
  // The stored day_of_week has to count as weekday_of does, or templates apply to the wrong days.
  for (const auto& plan : templates) by_weekday[{plan.user_id, plan.day_of_week}].push_back(&plan);

  std::vector<ShiftCalendarDay> days;
  days.reserve(employees.size() * dates.size());
  for (std::int64_t uid : employees) {
    for (const WalkDate& date : dates) {
      // No status is tested, so an assignment marked Cancelled still decides the day and keeps the
      // template from showing through. The reader of the calendar must look at the status.
      if (auto found = by_day.find({uid, date.text}); found != by_day.end()) {
        days.push_back(assignment_day(*found->second, date.text, uid));
        continue;
      }
      const ShiftTemplate* chosen = nullptr;
      if (auto group = by_weekday.find({uid, date.weekday}); group != by_weekday.end()) {
        chosen = template_in_effect(group->second, date.text);
      }
      if (chosen != nullptr) {
        days.push_back(template_day(*chosen, date.text, uid));
      } else {
        // The fields not set here keep the defaults of the struct: no shift, empty texts,
        // Scheduled and CalendarSource::Default.
        ShiftCalendarDay fallback;
        fallback.date = date.text;
        fallback.user_id = uid;
        days.push_back(std::move(fallback));
      }
    }
  }
  return days;
}

void register_shift_calendar_commands(CommandTable& table) {
  table.add("get_shift_calendar", [](CommandContext& call) -> CommandResult {
    auto year = call.required<std::int32_t>("year");
    if (!year) return fail(year.error());
    auto month = call.required<std::uint8_t>("month");
    if (!month) return fail(month.error());
    auto ids = call.optional<std::vector<std::int64_t>>("userIds");
    if (!ids) return fail(ids.error());
    const int m = *month;
    // Year 2024 with month 2 asks for 2024-02-01 to 2024-02-29. Month 13 forms 2024-13-01 to
    // 2024-13-30, which read_walk_start then refuses.
    return run_calendar(call, format_ymd(*year, m, 1), format_ymd(*year, m, days_in_month(*year, m)), *ids);
  });
  table.add("get_shift_calendar_range", [](CommandContext& call) -> CommandResult {
    auto from = call.required<std::string>("from");
    if (!from) return fail(from.error());
    auto to = call.required<std::string>("to");
    if (!to) return fail(to.error());
    auto ids = call.optional<std::vector<std::int64_t>>("userIds");
    if (!ids) return fail(ids.error());
    // Both texts go on unchecked. read_walk_start judges them later, after the database reads.
    return run_calendar(call, *from, *to, *ids);
  });
}

}  // namespace mt::schedule
