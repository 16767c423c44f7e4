/*
 * Reads shift times into seconds of the day, tests whether a weekly schedule applies to a date,
 * and gives session statuses their stored texts. The schedule test uses the time parser, so a
 * start time the parser refuses makes the schedule cover no date at all. Nothing is kept between
 * calls, and bad input gives none or false rather than an error.
 */
#include "engine/work_schedule.hpp"

#include <algorithm>
#include <vector>

#include "core/dates.hpp"

namespace mt::engine {
namespace {

// Unsigned decimal digits only, no sign and no blanks.
std::optional<std::int64_t> read_unsigned(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    // Saturates: a long run of digits is still a number, just too large.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000'000);
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> parse_shift_time(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::vector<std::string_view> pieces;
  std::string_view rest = *text;
  while (true) {
    const auto colon = rest.find(':');
    // Without a further colon the whole remainder is taken, so a text ending in a colon yields an
    // empty last piece.
    pieces.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  if (pieces.size() < 2) return std::nullopt;
  const auto hours = read_unsigned(pieces[0]);
  const auto minutes = read_unsigned(pieces[1]);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  std::int64_t seconds = 0;
  if (pieces.size() >= 3) {
    // Unreadable seconds stay 0 but readable ones above 59 refuse the whole text: "8:30:xx" gives
    // 30600, "8:30:75" none.
    if (auto read = read_unsigned(pieces[2])) {
      if (*read > 59) return std::nullopt;
      seconds = *read;
    }
  }
  return *hours * 3600 + *minutes * 60 + seconds;
}

bool schedule_day_mask_contains(const EmployeeSchedule* schedule, std::string_view date) {
  if (schedule == nullptr || schedule->expected_schedule_enabled == 0) return false;
  if (!schedule->expected_work_minutes || *schedule->expected_work_minutes <= 0) return false;
  if (!schedule->expected_start_time || !parse_shift_time(*schedule->expected_start_time)) return false;
  const auto day = parse_iso_date(date);
  if (!day) return false;
  // The weekday picks its bit: a mask of 31 gives 1 for weekday 4 and 0 for weekday 5.
  return (schedule->expected_schedule_days >> day->weekday()) & 1;
}

const char* session_status_text(SessionStatus status) {
  switch (status) {
    case SessionStatus::OnTime: return "ON_TIME";
    case SessionStatus::Late: return "LATE";
    case SessionStatus::EarlyDeparture: return "EARLY_DEPARTURE";
    case SessionStatus::Incomplete: return "INCOMPLETE";
    case SessionStatus::MissingOut: return "MISSING_OUT";
    case SessionStatus::MissingIn: return "MISSING_IN";
    case SessionStatus::OffSchedule: return "OFF_SCHEDULE";
    case SessionStatus::Absent: return "ABSENT";
    case SessionStatus::AutoCompleted: return "AUTO_COMPLETED";
    case SessionStatus::AutoMissingOut: return "AUTO_MISSING_OUT";
  }
  // Reached only by a value that is none of the enumerators.
  return "INCOMPLETE";
}

}  // namespace mt::engine
