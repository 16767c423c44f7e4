#include "engine/day_totals.hpp"

#include <algorithm>
#include <utility>

#include "core/dates.hpp"
#include "core/saturating.hpp"
#include "engine/clock_texts.hpp"
#include "engine/typed_row.hpp"

namespace mt::engine {
namespace {

constexpr const char* kQuerySessions = "Query attendance day sessions: ";

struct DaySession {
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::optional<std::string_view> check_in, check_out;
  std::int64_t duration = 0;  // null counts 0
};

std::int64_t distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// Keeps one of the sessions that share punches or times, so a scheduled and an
// unscheduled session built from the same punches count once.
class DuplicateFilter {
 public:
  void add(DaySession session) {
    std::optional<PunchKey> punch_key;
    if (session.punch_in_id || session.punch_out_id || (!session.check_in && !session.check_out))
      punch_key = PunchKey{session.punch_in_id, session.punch_out_id};
    std::optional<TimeKey> time_key;
    if (session.check_in || session.check_out) time_key = TimeKey{session.check_in, session.check_out};

    std::optional<std::size_t> found;
    if (punch_key) {
      if (std::size_t* at = index_of(by_punch_, *punch_key)) found = *at;
    }
    if (!found && time_key) {
      if (std::size_t* at = index_of(by_time_, *time_key)) found = *at;
    }
    std::size_t index;
    if (found) {
      index = *found;
      DaySession& kept = kept_[index];
      auto reference = session_span_minutes(kept.check_in, kept.check_out);
      if (!reference) reference = session_span_minutes(session.check_in, session.check_out);
      const bool replace = reference ? distance(session.duration, *reference) < distance(kept.duration, *reference)
                                     : session.duration < kept.duration;
      if (replace) kept = std::move(session);
    } else {
      index = kept_.size();
      kept_.push_back(std::move(session));
    }
    if (punch_key) set_index(by_punch_, std::move(*punch_key), index);
    if (time_key) set_index(by_time_, std::move(*time_key), index);
  }

  const std::vector<DaySession>& kept() const { return kept_; }
  // Empty again, its room kept for the next day.
  void clear() {
    kept_.clear();
    by_punch_.clear();
    by_time_.clear();
  }

 private:
  using PunchKey = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
  using TimeKey = std::pair<std::optional<std::string_view>, std::optional<std::string_view>>;
  // A day holds a session or two: a short list searched in turn beats a map.
  template <class Key>
  using Index = std::vector<std::pair<Key, std::size_t>>;

  template <class Key>
  static std::size_t* index_of(Index<Key>& index, const Key& key) {
    for (auto& [k, at] : index) {
      if (k == key) return &at;
    }
    return nullptr;
  }
  template <class Key>
  static void set_index(Index<Key>& index, Key key, std::size_t at) {
    if (std::size_t* known = index_of(index, key)) *known = at;
    else index.emplace_back(std::move(key), at);
  }

  std::vector<DaySession> kept_;
  Index<PunchKey> by_punch_;
  Index<TimeKey> by_time_;
};

// Gathers the sessions of one day at a time, in id order, into the day's
// totals, keeping one of the sessions that share punches or times, and the
// minutes columns the run writes back.
class DayTotalsCollector {
 public:
  explicit DayTotalsCollector(DayTotalsList& totals) : totals_(totals) {}

  // Days come in key order, each day's sessions together.
  void add(std::string_view user_id, std::string_view work_date, DaySession session, SessionMinutes minutes) {
    if (!current_ || current_->first != user_id || current_->second != work_date) {
      flush();
      current_ = EmployeeDayView{user_id, work_date};
    }
    filter_.add(std::move(session));
    minutes_.push_back(minutes);
  }

  void flush() {
    if (!current_) return;
    DayTotals& day = totals_.emplace_back();
    day.day = *current_;
    for (const auto& s : filter_.kept()) {
      day.actual_minutes = saturating_add(day.actual_minutes, std::max<std::int64_t>(s.duration, 0));
      if (s.check_in && (!day.first_check_in || earlier_time(*s.check_in, *day.first_check_in)))
        day.first_check_in = s.check_in;
      if (s.check_out && (!day.last_check_out || earlier_time(*day.last_check_out, *s.check_out)))
        day.last_check_out = s.check_out;
    }
    day.sessions = std::move(minutes_);
    minutes_.clear();
    filter_.clear();
    current_.reset();
  }

 private:
  DayTotalsList& totals_;
  std::optional<EmployeeDayView> current_;
  DuplicateFilter filter_;
  std::vector<SessionMinutes> minutes_;
};

}  // namespace

Status read_day_totals(db::Connection& connection, std::string_view from, std::string_view to,
                       const std::optional<std::string>& user, DayTotalsList& totals, TextArena& texts) {
  auto sessions = connection.prepare(
      "SELECT user_id, work_date, punch_in_id, punch_out_id, check_in, check_out, duration_minutes, id, "
      "shift_id IS NOT NULL, scheduled_minutes, late_minutes, early_departure_minutes "
      "FROM attendance_sessions WHERE work_date >= ?1 AND work_date <= ?2 AND (?3 IS NULL OR user_id = ?3) "
      "ORDER BY user_id, work_date, id");
  if (!sessions) return fail(kQuerySessions + sessions.error());
  if (auto bound = sessions->bind_all(from, to, user); !bound) return fail(kQuerySessions + bound.error());
  DayTotalsCollector collector(totals);
  while (true) {
    auto row = sessions->step();
    if (!row) return fail(kQuerySessions + row.error());
    if (!*row) break;
    // Texts of any type are taken as their text here.
    TypedRow as_text(*sessions);
    DaySession session{sessions->optional_int64(2), sessions->optional_int64(3), as_text.optional_text(4, texts),
                       as_text.optional_text(5, texts), sessions->optional_int64(6).value_or(0)};
    TypedRow typed(*sessions);
    SessionMinutes m{typed.integer(7), typed.integer(8) != 0, typed.optional_integer(9), typed.optional_integer(10),
                     typed.optional_integer(11)};
    // A value that is not a whole number is written over, as it always was.
    if (!typed.comparable()) m.scheduled = m.late = m.early = std::nullopt;
    collector.add(as_text.text(0, texts), as_text.text(1, texts), std::move(session), m);
  }
  collector.flush();
  return {};
}

// Rows come ordered by employee and date; a day's go in id order, as SQLite
// gives them above.
void day_totals_from_rows(const std::vector<StoredSession>& rows, DayTotalsList& totals) {
  DayTotalsCollector collector(totals);
  std::vector<const StoredSession*> day;
  for (std::size_t i = 0; i < rows.size();) {
    day.clear();
    std::size_t j = i;
    for (; j < rows.size() && rows[j].user_id == rows[i].user_id && rows[j].work_date == rows[i].work_date; ++j)
      day.push_back(&rows[j]);
    std::sort(day.begin(), day.end(), [](const StoredSession* a, const StoredSession* b) { return a->id < b->id; });
    for (const StoredSession* s : day) {
      SessionMinutes m{s->id, s->shift_id.has_value(), s->evaluated_scheduled, s->evaluated_late, s->evaluated_early};
      if (!s->evaluated_minutes_whole) m.scheduled = m.late = m.early = std::nullopt;
      collector.add(s->user_id, s->work_date,
                    DaySession{s->punch_in_id, s->punch_out_id, s->check_in, s->check_out,
                               s->duration_minutes.value_or(0)},
                    m);
    }
    i = j;
  }
  collector.flush();
}

}  // namespace mt::engine
