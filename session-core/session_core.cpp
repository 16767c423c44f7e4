#include "session-core/session_core.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "core/dates.hpp"
#include "session-core/session_plan.hpp"
#include "session-core/ordered_stretches.hpp"

namespace mt::session_core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMinutesPerDay = 1440;
// A punch this close after the last kept one is the same finger twice.
constexpr std::int64_t kNearDuplicateSeconds = 120;
// Without a business day, a group that ends at or after 14:00 continues into
// the next date up to 12:00, so an afternoon shift ending after midnight stays whole.
constexpr std::int64_t kOvernightLastMinuteFrom = 840;
constexpr std::int64_t kOvernightNextMinuteUntil = 720;

constexpr std::int64_t clamp_to(std::int64_t value, std::int64_t low, std::int64_t high) {
  return std::min(std::max(value, low), high);
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Byte offset `at` does not split a multi-byte character.
bool is_char_boundary(std::string_view text, std::size_t at) {
  return at == 0 || at >= text.size() || !is_utf8_continuation(text[at]);
}

// The first `count` bytes, shortened so that no multi-byte character is cut:
// outputs stay valid UTF-8 whatever the input texts hold.
std::string_view leading_chars(std::string_view text, std::size_t count) {
  std::size_t cut = std::min(count, text.size());
  while (cut > 0 && !is_char_boundary(text, cut)) --cut;
  return text.substr(0, cut);
}

std::string_view date_part(std::string_view timestamp) { return leading_chars(timestamp, 10); }

// A signed decimal integer and nothing else ("+8", "-3", "08"); none otherwise.
std::optional<std::int64_t> read_signed(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    // The pieces read here are at most five characters: no overflow.
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> instant_of(std::string_view timestamp) {
  const auto value = parse_timestamp_text(timestamp);
  if (!value) return std::nullopt;
  return value->seconds_since_epoch();
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Opening and closing minutes with the closing moved past midnight when it is
// not after the opening (equal means a 24-hour day), plus the capture buffer.
struct BusinessDay {
  std::int64_t open = 0;
  std::int64_t close_at = 0;
  std::int64_t buffer = 0;
};

std::optional<BusinessDay> business_day_of(const SessionOptions& options) {
  if (!options.has_business_day()) return std::nullopt;
  BusinessDay day;
  day.open = clamp_to(*options.business_day_start_minutes, 0, kMinutesPerDay - 1);
  const std::int64_t close = clamp_to(*options.business_day_end_minutes, 0, kMinutesPerDay - 1);
  day.close_at = day.open < close ? close : close + kMinutesPerDay;
  day.buffer = clamp_to(*options.capture_buffer_minutes, 0, 720);
  return day;
}

// Business date of a punch as days since 1970-01-01: of the day before, the
// punch's date and the day after, the one whose opening hours contain the
// punch, else whose capture window does; nearer the middle of the day wins,
// then the earlier date.
std::optional<std::int64_t> business_day_number(std::string_view timestamp, const BusinessDay& day) {
  if (timestamp.size() < 16) return std::nullopt;
  const auto value = parse_timestamp_text(timestamp);
  if (!value) return std::nullopt;
  const std::int64_t punch = value->seconds_since_epoch();
  const std::int64_t punch_day = value->date.days_since_epoch();

  std::optional<std::int64_t> best;
  bool best_inside = false;
  std::int64_t best_distance = 0;
  for (std::int64_t candidate = punch_day - 1; candidate <= punch_day + 1; ++candidate) {
    const std::int64_t opening = candidate * kSecondsPerDay + day.open * 60;
    const std::int64_t closing = candidate * kSecondsPerDay + day.close_at * 60;
    if (punch < opening - day.buffer * 60 || punch > closing + day.buffer * 60) continue;
    const bool inside = opening <= punch && punch <= closing;
    const std::int64_t middle = opening + (closing - opening) / 2;
    const std::int64_t distance = punch >= middle ? punch - middle : middle - punch;
    const bool better = !best || (inside && !best_inside) || (inside == best_inside && distance < best_distance);
    if (better) {
      best = candidate;
      best_inside = inside;
      best_distance = distance;
    }
  }
  return best;
}

void append_two_digits(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>('0' + value / 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// What pairing needs to know about one punch, worked out once. An instant of
// kNoInstant is a text that does not read (no readable text is that far out).
struct PunchFacts {
  std::int64_t instant = kNoInstant;
  std::int32_t business_day = SessionPlan::kNoDay;  // readable dates are years 0 to 9999
  static constexpr std::int64_t kNoInstant = INT64_MIN;
  bool readable() const { return instant != kNoInstant; }
};

class Pairing {
 public:
  Pairing(std::span<const PunchText> punches, const SessionOptions& options, std::vector<SessionPlan::Draft>& drafts,
          std::vector<std::size_t>& members)
      : punches_(punches),
        business_day_(business_day_of(options)),
        limit_seconds_(max_session_minutes(options) * 60),
        drafts_(drafts),
        members_(members) {
    facts_.reserve(punches_.size());
    for (const auto& punch : punches_) {
      PunchFacts facts;
      if (const auto instant = instant_of(punch.timestamp)) facts.instant = *instant;
      if (business_day_) {
        if (const auto day = business_day_number(punch.timestamp, *business_day_)) {
          facts.business_day = static_cast<std::int32_t>(*day);
        }
      }
      facts_.push_back(facts);
    }
  }

  // One employee's punches, as indices in the order of their timestamps.
  void pair_employee(const std::vector<std::size_t>& sorted) {
    for (const auto& group : day_groups(sorted)) pair_day_group(without_near_duplicates(group));
  }

  // Orders every draft by check-in time (every session the library makes has
  // one); one employee's sessions keep the order they were made in.
  void order_drafts() {
    stable_sort_ordered_stretches(drafts_, [&](const SessionPlan::Draft& a, const SessionPlan::Draft& b) {
      return timestamp_text_before(text(members_[a.first]), text(members_[b.first]));
    });
  }

 private:
  std::string_view text(std::size_t i) const { return punches_[i].timestamp; }

  std::vector<std::vector<std::size_t>> day_groups(const std::vector<std::size_t>& sorted) const {
    std::vector<std::vector<std::size_t>> groups;
    if (business_day_) {
      // Groups arise in the order of their first punch because the punches
      // arrive sorted; punches without a business date stand alone.
      std::unordered_map<std::int32_t, std::size_t> group_of_day;
      for (const std::size_t i : sorted) {
        const std::int32_t day = facts_[i].business_day;
        if (day == SessionPlan::kNoDay) {
          groups.push_back({i});
          continue;
        }
        const auto [it, added] = group_of_day.try_emplace(day, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
      }
      return groups;
    }
    for (const std::size_t i : sorted) {
      if (!groups.empty()) {
        const std::size_t last = groups.back().back();
        if (date_part(text(last)) == date_part(text(i)) || continues_overnight(last, i)) {
          groups.back().push_back(i);
          continue;
        }
      }
      groups.push_back({i});
    }
    return groups;
  }

  bool continues_overnight(std::size_t last, std::size_t next) const {
    if (text(last).size() < 16 || text(next).size() < 16) return false;
    const PunchFacts& a = facts_[last];
    const PunchFacts& b = facts_[next];
    // Readable texts have the exact date form, so "the last date plus one day
    // written out equals the next date" is a comparison of day numbers.
    if (!a.readable() || !b.readable() ||
        floor_div(b.instant, kSecondsPerDay) != floor_div(a.instant, kSecondsPerDay) + 1)
      return false;
    const std::int64_t gap = b.instant - a.instant;
    return gap > 0 && gap <= limit_seconds_ && minute_of_day(text(last)) >= kOvernightLastMinuteFrom &&
           minute_of_day(text(next)) <= kOvernightNextMinuteUntil;
  }

  std::vector<std::size_t> without_near_duplicates(const std::vector<std::size_t>& group) const {
    std::vector<std::size_t> kept;
    kept.reserve(group.size());
    for (const std::size_t i : group) {
      if (!kept.empty()) {
        const PunchFacts& last = facts_[kept.back()];
        const PunchFacts& current = facts_[i];
        if (last.readable() && current.readable() && current.instant - last.instant < kNearDuplicateSeconds) continue;
      }
      kept.push_back(i);
    }
    return kept;
  }

  void pair_day_group(const std::vector<std::size_t>& kept) {
    if (kept.empty()) return;
    if (kept.size() >= 2 && within_limit_apart(kept.front(), kept.back())) {
      add_draft(kept.data(), kept.size(), true, false);
      return;
    }
    const std::size_t* open = nullptr;
    for (const std::size_t& i : kept) {
      if (open == nullptr) {
        open = &i;
        continue;
      }
      const PunchFacts& in = facts_[*open];
      const PunchFacts& now = facts_[i];
      if (in.readable() && now.readable() && now.instant - in.instant >= 0 &&
          now.instant - in.instant <= limit_seconds_) {
        add_draft(open, 2, true, false);  // the check-in and this punch sit side by side in `kept`
        open = nullptr;
        continue;
      }
      add_draft(open, 1, false, true);
      open = &i;
    }
    if (open != nullptr) add_draft(open, 1, false, false);
  }

  void add_draft(const std::size_t* members, std::size_t count, bool closed, bool needs_review) {
    drafts_.push_back({members_.size(), count, facts_[members[0]].business_day, closed, needs_review});
    members_.insert(members_.end(), members, members + count);
  }

  // "At most the limit apart", measured as a distance.
  bool within_limit_apart(std::size_t first, std::size_t last) const {
    const PunchFacts& a = facts_[first];
    const PunchFacts& b = facts_[last];
    if (!a.readable() || !b.readable()) return false;
    const std::int64_t apart = b.instant >= a.instant ? b.instant - a.instant : a.instant - b.instant;
    return apart <= limit_seconds_;
  }

  std::span<const PunchText> punches_;
  std::optional<BusinessDay> business_day_;
  std::int64_t limit_seconds_;
  std::vector<PunchFacts> facts_;
  std::vector<SessionPlan::Draft>& drafts_;
  std::vector<std::size_t>& members_;
};

}  // namespace

bool timestamp_text_before(std::string_view a, std::string_view b) {
  constexpr std::size_t kSeparator = 10;
  // A text that ends by the separator is ordered within its first bytes.
  if (a.size() <= kSeparator || b.size() <= kSeparator) return a < b;
  if (const int head = a.substr(0, kSeparator).compare(b.substr(0, kSeparator)); head != 0) return head < 0;
  const auto as_blank = [](char c) { return static_cast<unsigned char>(c == 'T' ? ' ' : c); };
  if (as_blank(a[kSeparator]) != as_blank(b[kSeparator])) return as_blank(a[kSeparator]) < as_blank(b[kSeparator]);
  return a.substr(kSeparator + 1) < b.substr(kSeparator + 1);
}

// Rounds the "HH:MM" part to a multiple of `rounding` minutes, halves away from
// zero, keeping the seconds; a result past 23:59 moves to a later date, always
// written with a blank. Texts under 16 characters, or whose "HH:MM" part would
// be cut out of a multi-byte character, have no such part and stay unchanged.
std::string rounded_timestamp(std::string timestamp, std::int64_t rounding) {
  if (timestamp.size() < 16 || !is_char_boundary(timestamp, 11) || !is_char_boundary(timestamp, 16)) {
    return timestamp;
  }
  const std::int64_t minute = minute_of_day(timestamp);
  // |minute| stays below 6,000,000, so the quotient is small and exact, and a
  // non-zero one implies rounding <= 2 * |minute|: the product cannot overflow.
  const auto steps = static_cast<std::int64_t>(std::round(static_cast<double>(minute) / static_cast<double>(rounding)));
  const std::int64_t rounded = steps * rounding;
  const std::int64_t hour = floor_mod(rounded, kMinutesPerDay) / 60;
  const std::int64_t minutes = floor_mod(rounded, 60);

  std::string out;
  out.reserve(timestamp.size() + 2);
  std::optional<Date> later_date;
  if (rounded >= kMinutesPerDay) {
    if (const auto date = parse_iso_date(std::string_view(timestamp).substr(0, 10))) {
      later_date = date->plus_days(rounded / kMinutesPerDay);
    }
  }
  if (later_date) {
    out = format_iso_date(*later_date);
    out.push_back(' ');
  } else {
    out.assign(timestamp, 0, 11);
  }
  append_two_digits(out, hour);
  out.push_back(':');
  append_two_digits(out, minutes);
  out.append(timestamp, 16, std::string::npos);
  return out;
}

std::int64_t max_session_minutes(const SessionOptions& options) {
  if (options.max_session_minutes) return clamp_to(*options.max_session_minutes, 1, 2880);
  if (const auto day = business_day_of(options)) return std::max<std::int64_t>(2 * day->buffer + day->close_at - day->open, 1);
  return clamp_to(options.max_session_hours, 1, 11) * 60;
}

std::optional<std::string> place_punch_in_business_day(std::string_view timestamp, const SessionOptions& options) {
  const auto day = business_day_of(options);
  if (!day) return std::nullopt;
  const auto number = business_day_number(timestamp, *day);
  if (!number) return std::nullopt;
  return format_iso_date(Date::from_days_since_epoch(*number));
}

std::int64_t minute_of_day(std::string_view timestamp) {
  const std::string_view part = timestamp.substr(std::min<std::size_t>(11, timestamp.size()), 5);
  const std::size_t colon = part.find(':');
  const std::int64_t hours = read_signed(part.substr(0, colon)).value_or(0);
  if (colon == std::string_view::npos) return hours * 60;
  std::string_view rest = part.substr(colon + 1);
  rest = rest.substr(0, rest.find(':'));
  return hours * 60 + read_signed(rest).value_or(0);
}

std::int64_t minutes_between_timestamps(std::string_view a, std::string_view b) {
  const auto from = instant_of(a);
  const auto to = instant_of(b);
  if (!from || !to) return 0;
  return (std::max<std::int64_t>(*to - *from, 0) + 30) / 60;
}

SessionPlan::SessionPlan(std::span<const PunchText> punches, const SessionOptions& options) : punches_(punches) {
  if (punches.empty()) return;
  // Employees in the order of their first punch; the order between employees
  // is not promised, only that of the final sort by check-in.
  std::vector<std::vector<std::size_t>> by_employee;
  {
    std::unordered_map<std::string_view, std::size_t> employee_of;
    for (std::size_t i = 0; i < punches.size(); ++i) {
      const auto [it, added] = employee_of.try_emplace(punches[i].user_id, by_employee.size());
      if (added) by_employee.emplace_back();
      by_employee[it->second].push_back(i);
    }
  }
  // Both kept arrays are placed before the working ones, so that what the
  // working ones give back afterwards is one free stretch.
  members_.reserve(punches.size());
  drafts_.reserve(punches.size());
  Pairing pairing(punches, options, drafts_, members_);
  for (auto& indices : by_employee) {
    stable_sort_ordered_stretches(
        indices, [&](std::size_t a, std::size_t b) { return timestamp_text_before(punches[a].timestamp, punches[b].timestamp); });
    pairing.pair_employee(indices);
    indices = {};  // given back before the next employee's sort needs room
  }
  pairing.order_drafts();
}

std::size_t SessionPlan::working_bytes(std::size_t punches) {
  // Per punch: its facts, its member index and a place in the list kept for
  // its day group, a draft and the draft sort's buffer; and for the grouping
  // by employee and by day, in the worst shapes (every punch an employee of
  // its own, or one employee whose every punch is a day of its own), a
  // one-element vector, a hash node and bucket, and the outer vector while it
  // doubles: 96 bytes measured on 32-bit builds, 24 pointers.
  const std::size_t per_punch =
      sizeof(PunchFacts) + 2 * sizeof(std::size_t) + 2 * sizeof(Draft) + 24 * sizeof(void*);
  return punches * per_punch;
}

PlannedSession SessionPlan::session(std::size_t index) const {
  const Draft& draft = drafts_[index];
  const std::size_t in = members_[draft.first];
  const std::size_t out = members_[draft.first + draft.count - 1];
  PlannedSession session;
  session.user_id = punches_[in].user_id;
  session.check_in = punches_[in].timestamp;
  session.session_date = draft.business_day != kNoDay
                             ? format_iso_date(Date::from_days_since_epoch(draft.business_day))
                             : std::string(date_part(session.check_in));
  session.records = std::span<const std::size_t>(members_).subspan(draft.first, draft.count);
  if (draft.closed) {
    session.check_out = punches_[out].timestamp;
    session.minutes = minutes_between_timestamps(session.check_in, *session.check_out);
    session.overnight = date_part(session.check_in) != date_part(*session.check_out);
  } else {
    session.missing_out = true;
    session.needs_admin_review = draft.needs_review;
  }
  return session;
}

std::vector<CoreSession> pair_punches_into_sessions(std::vector<CorePunch> punches, const SessionOptions& options) {
  if (punches.empty()) return {};
  if (options.rounding_minutes > 0) {
    for (auto& punch : punches) punch.timestamp = rounded_timestamp(std::move(punch.timestamp), options.rounding_minutes);
  }
  std::vector<PunchText> texts;
  texts.reserve(punches.size());
  for (const auto& punch : punches) texts.push_back({punch.user_id, punch.timestamp});
  const SessionPlan plan(texts, options);

  std::vector<CoreSession> sessions;
  sessions.reserve(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    PlannedSession planned = plan.session(i);
    CoreSession session;
    // The texts are copied before the records move out of `punches`.
    session.minutes = planned.minutes;
    session.user_id = std::string(planned.user_id);
    session.session_date = std::move(planned.session_date);
    session.check_in = std::string(planned.check_in);
    if (planned.check_out) session.check_out = std::string(*planned.check_out);
    session.overnight = planned.overnight;
    session.missing_out = planned.missing_out;
    session.needs_admin_review = planned.needs_admin_review;
    session.records.reserve(planned.records.size());
    // Every kept punch is a member of exactly one session, so it can be moved there.
    for (const std::size_t m : planned.records) session.records.push_back(std::move(punches[m]));
    sessions.push_back(std::move(session));
  }
  return sessions;
}

}  // namespace mt::session_core
