// MERGE SEAM: a minimal stand-in for the pairing library, deleted when the
// library is linked (see session_pairing.hpp). It covers only what the
// unscheduled pass asks of the library: business-day placement, no rounding.
// Without business-day options it groups by calendar date alone.
#include "engine/session_pairing.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/dates.hpp"

namespace mt::session_core {
namespace {

// A punch closer than this to the last kept one is dropped; one exactly 120 seconds later stays.
constexpr std::int64_t kDuplicateSeconds = 120;

// All three options are needed, and a partial set counts as none. The optionals are dereferenced
// only after this has returned true.
bool has_business_day(const SessionOptions& o) {
  return o.business_day_start_minutes && o.business_day_end_minutes && o.capture_buffer_minutes;
}

std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::min(std::max(v, lo), hi); }

// An explicit limit wins, then the length of the business day with its buffer on both sides, then
// the hour limit held to 1 to 11. A day from 22:00 to 06:00 with a 60 minute buffer gives 360 +
// 1440 - 1320 = 480, plus 120, so 600 minutes.
std::int64_t longest_session_minutes(const SessionOptions& o) {
  if (o.max_session_minutes) return clamp64(*o.max_session_minutes, 1, 2880);
  if (has_business_day(o)) {
    const std::int64_t buffer = clamp64(*o.capture_buffer_minutes, 0, 720);
    const std::int64_t open = clamp64(*o.business_day_start_minutes, 0, 1439);
    const std::int64_t close = clamp64(*o.business_day_end_minutes, 0, 1439);
    // Equal opening and closing times take the second branch and span a full 1440 minutes.
    const std::int64_t span = open < close ? close - open : close + 1440 - open;
    return std::max<std::int64_t>(1, 2 * buffer + span);
  }
  return clamp64(o.max_session_hours, 1, 11) * 60;
}

std::optional<std::int64_t> seconds_of(const std::string& text) {
  auto t = parse_timestamp_text(text);
  if (!t) return std::nullopt;
  return t->seconds_since_epoch();
}

// Gives the day whose buffered window holds the punch, or none when no window does or the text is
// too short or unreadable. With a day from 22:00 to 06:00, a punch at 02:00 on the 2nd falls in
// the window opened on the 1st and is dated the 1st.
std::optional<std::string> business_date(const std::string& text, const SessionOptions& o) {
  if (!has_business_day(o) || text.size() < 16) return std::nullopt;
  auto instant = seconds_of(text);
  auto date = parse_iso_date(std::string_view(text).substr(0, 10));
  if (!instant || !date) return std::nullopt;
  const std::int64_t buffer = clamp64(*o.capture_buffer_minutes, 0, 720) * 60;
  const std::int64_t open = clamp64(*o.business_day_start_minutes, 0, 1439);
  const std::int64_t close = clamp64(*o.business_day_end_minutes, 0, 1439);
  const std::int64_t close_at = open < close ? close : close + 1440;
  std::optional<Date> best;
  bool best_inside = false;
  std::int64_t best_distance = 0;
  // The day before is tried for windows that cross midnight, the day after for a buffer that
  // reaches back over it: opening at 00:30 with a 60 minute buffer takes in 23:45 of the evening
  // before.
  for (int shift = -1; shift <= 1; ++shift) {
    const Date day = date->plus_days(shift);
    const std::int64_t midnight = day.days_since_epoch() * 86400;
    const std::int64_t opening = midnight + open * 60;
    const std::int64_t closing = midnight + close_at * 60;
    if (*instant < opening - buffer || *instant > closing + buffer) continue;
    const bool inside = opening <= *instant && *instant <= closing;
    const std::int64_t distance = std::llabs(*instant - (opening + (closing - opening) / 2));
    // Lying within the opening hours beats lying in a buffer; between equals the nearer midpoint
    // wins, and an exact tie keeps the earlier day.
    if (!best || (inside && !best_inside) || (inside == best_inside && distance < best_distance)) {
      best = day;
      best_inside = inside;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;
  return format_iso_date(*best);
}

// Rounds half a minute up, so 89 seconds give 1 and 90 give 2; a negative span counts as 0.
std::int64_t rounded_minutes(std::int64_t from, std::int64_t to) { return (std::max<std::int64_t>(to - from, 0) + 30) / 60; }

CoreSession open_session(const CorePunch& p, const std::string& date) {
  CoreSession s;
  s.user_id = p.user_id;
  s.session_date = date;
  s.records = {p};
  s.check_in = p.timestamp;
  s.missing_out = true;
  return s;
}

// Needs a non-empty list whose first and last timestamps can be read, since both are dereferenced
// unchecked; the callers test them first. Punches in between are kept as records but take nothing
// off the minutes.
CoreSession closed_session(const std::vector<CorePunch>& records, const std::string& date) {
  CoreSession s;
  s.user_id = records.front().user_id;
  s.session_date = date;
  s.records = records;
  s.check_in = records.front().timestamp;
  s.check_out = records.back().timestamp;
  s.minutes = rounded_minutes(*seconds_of(*s.check_in), *seconds_of(*s.check_out));
  // Compares the calendar dates of the two punches, not the business date.
  s.overnight = s.check_in->substr(0, 10) != s.check_out->substr(0, 10);
  return s;
}

}  // namespace

std::vector<CoreSession> pair_punches_into_sessions(std::vector<CorePunch> punches, const SessionOptions& options) {
  const std::int64_t limit = longest_session_minutes(options) * 60;
  std::map<std::string, std::vector<CorePunch>> by_user;
  for (auto& p : punches) by_user[p.user_id].push_back(std::move(p));
  std::vector<CoreSession> out;
  for (auto& [user, list] : by_user) {
    // Timestamps are compared as text, so this is time order only while they share one fixed-width
    // format.
    std::stable_sort(list.begin(), list.end(), [](const CorePunch& a, const CorePunch& b) { return a.timestamp < b.timestamp; });
    // Day groups in the order of their first punch.
    std::vector<std::pair<std::string, std::vector<CorePunch>>> groups;
    std::map<std::string, std::size_t> group_of;
    for (auto& p : list) {
      auto date = business_date(p.timestamp, options);
      if (!date) {
        groups.push_back({p.timestamp.substr(0, 10), {p}});
        continue;
      }
      auto [it, fresh] = group_of.emplace(*date, groups.size());
      if (fresh) groups.push_back({*date, {}});
      groups[it->second].second.push_back(p);
    }
    for (auto& [group_date, group] : groups) {
      std::vector<CorePunch> kept;
      for (auto& p : group) {
        if (!kept.empty()) {
          auto last = seconds_of(kept.back().timestamp), now = seconds_of(p.timestamp);
          // Measured from the last kept punch, not the last seen: of punches at 0, 100 and 200
          // seconds only the middle one goes. An unreadable time is never dropped as a duplicate.
          if (last && now && *now - *last < kDuplicateSeconds) continue;
        }
        kept.push_back(p);
      }
      auto date_of = [&](const CorePunch& p) { return business_date(p.timestamp, options).value_or(p.timestamp.substr(0, 10)); };
      if (kept.size() == 1) {
        out.push_back(open_session(kept.front(), date_of(kept.front())));
        continue;
      }
      auto first = seconds_of(kept.front().timestamp), last = seconds_of(kept.back().timestamp);
      // A group that fits the limit, the limit itself included, becomes one session from first to
      // last punch: 08:00, 12:00, 13:00 and 17:00 give 540 minutes.
      if (first && last && *last - *first <= limit) {
        out.push_back(closed_session(kept, date_of(kept.front())));
        continue;
      }
      // A longer group is paired from the front. With a limit of 600 minutes, 06:00, 14:00 and
      // 20:00 give one session of 480 minutes and an open one at 20:00.
      std::optional<CorePunch> open;
      for (auto& p : kept) {
        if (!open) {
          open = p;
          continue;
        }
        auto a = seconds_of(open->timestamp), b = seconds_of(p.timestamp);
        if (a && b && *b - *a >= 0 && *b - *a <= limit) {
          out.push_back(closed_session({*open, p}, date_of(*open)));
          open.reset();
        } else {
          // The next punch is too far off or a time is unreadable, so the waiting punch stands
          // alone, marked for review, and the next one starts afresh.
          auto lone = open_session(*open, date_of(*open));
          lone.needs_admin_review = true;
          out.push_back(std::move(lone));
          open = p;
        }
      }
      if (open) out.push_back(open_session(*open, date_of(*open)));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const CoreSession& a, const CoreSession& b) {
    return a.check_in.value_or(a.check_out.value_or("")) < b.check_in.value_or(b.check_out.value_or(""));
  });
  return out;
}

}  // namespace mt::session_core
