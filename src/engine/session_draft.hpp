// One derived session as a pass computed it, before it is written to
// `attendance_sessions`; and the punches the scheduled pass claimed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/work_schedule.hpp"

namespace mt::engine {

struct SessionDraft {
  std::string user_id;
  std::optional<std::int64_t> shift_id;
  std::string work_date;
  // The punches' stored texts, as views into the run's punch list (or texts
  // the pass keeps while it writes).
  std::optional<std::string_view> check_in, check_out;
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::optional<std::int64_t> duration_minutes;
  SessionStatus status = SessionStatus::Absent;
  bool is_overnight = false;
  bool is_unscheduled = false;
  bool needs_admin_review = false;
  // Built of punches a decision held until they changed: written back in
  // review, and kept as a decision is until the owner decides again.
  bool returned_to_review = false;
};

// Longer than this between check-in and check-out is not one shift: the
// session keeps its punches and minutes but waits for the administrator's
// review instead of being paid as worked. A fixed limit, not the unscheduled
// window setting: that setting only bounds how far apart two punches may
// still be paired.
inline constexpr std::int64_t kLongestSessionSeconds = 11 * 3600;

// How far past its planned length a planned session may run.
inline constexpr std::int64_t kPlannedSessionOverrunSeconds = 3600;

// Whether `seconds` from check-in to check-out is longer than one shift. A
// planned session is measured against its own plan (its shift's length from
// start to end, `planned_seconds`): a 12-hour day or a split day planned as
// one shift may run an hour past its plan, and a shorter shift keeps the
// fixed limit.
inline constexpr bool longer_than_a_shift(std::int64_t seconds,
                                          std::optional<std::int64_t> planned_seconds = std::nullopt) {
  const std::int64_t longest =
      planned_seconds ? std::max(kLongestSessionSeconds, *planned_seconds + kPlannedSessionOverrunSeconds)
                      : kLongestSessionSeconds;
  return seconds > longest;
}

// Ids of every punch a shift instance took; the unscheduled pass leaves them.
using ClaimedPunches = std::unordered_set<std::int64_t>;

// The stretch of the day a session holds its employee's punches over, on the
// zone-less scale: that employee's punches before it and after it are never
// paired into one session.
struct HeldSpan {
  std::int64_t from, to;
};

// Per employee, the spans of the sessions holding punches, by start.
using HeldSpans = std::unordered_map<std::string, std::vector<HeldSpan>>;

inline void sort_by_start(HeldSpans& spans) {
  for (auto& [employee, own] : spans)
    std::sort(own.begin(), own.end(), [](const HeldSpan& a, const HeldSpan& b) { return a.from < b.from; });
}

// The number of `spans` (by start) that begin at or before `seconds` plus the
// number that end before it: punches with equal values lie between the same
// sessions and may be paired together.
inline std::size_t side_of_spans(const std::vector<HeldSpan>& spans, std::int64_t seconds) {
  std::size_t side = 0;
  for (const HeldSpan& span : spans) {
    if (span.from > seconds) break;
    side += span.to < seconds ? 2 : 1;
  }
  return side;
}

}  // namespace mt::engine
