/*
 * Reads the sessions of a range of work dates, drops those that repeat work another one counts,
 * and turns the rest into regular and overtime minutes per employee and date. Rows pass through
 * read_session_for_day into one list, which only_sessions_that_count filters a day at a time.
 * daily_minutes_of then feeds each day to a fresh tally. Both groupings recognise a day only as a
 * run of neighbouring sessions, so the list must arrive sorted by employee and date.
 */
#include "engine/day_minutes.hpp"

#include <algorithm>
#include <array>

#include "core/saturating.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/typed_row.hpp"

namespace mt::engine {

// Left joins keep a session that lacks a punch or an evaluation; its joined columns are then null.
const std::string_view kSessionMinutesJoins =
    "LEFT JOIN attendance pin ON pin.id = s.punch_in_id "
    "LEFT JOIN attendance pout ON pout.id = s.punch_out_id "
    "LEFT JOIN attendance_day_evaluations e ON e.user_id = s.user_id AND e.work_date = s.work_date ";

// Summed in code rather than in SQL, so that absurd stored values saturate
// instead of failing the read or wrapping. In the order read_session_for_day
// reads them.
std::string session_minutes_columns() {
  // The order here must match both read_session_for_day and kSessionMinutesColumnNames. A null
  // review_status is coalesced because comparing null would give null instead of 0 or 1. The
  // check-out is tested on pout.id, so a stored punch_out_id without an attendance row is no
  // check-out.
  return "s.user_id, s.work_date, s.duration_minutes, "
         "(COALESCE(s.review_status, '') <> 'REJECTED' AND s.status <> 'ABSENT' "
         "AND (s.punch_in_id IS NULL OR s.punch_out_id IS NULL)), "
         "(COALESCE(s.review_status, '') <> 'REJECTED' AND pout.id IS NOT NULL), "
         "(COALESCE(s.review_status, '') = 'PENDING'), "
         "e.expected_minutes, s.id, s.punch_in_id, s.punch_out_id, pin.timestamp, "
         "CASE WHEN COALESCE(s.review_status, '') <> 'REJECTED' THEN pout.timestamp END, s.review_status, "
         "COALESCE(" + owner_decision_sql("s") + ", 0)";
}

namespace {

std::string select_sessions_for_days() {
  return "SELECT " + session_minutes_columns() + " FROM attendance_sessions s " + std::string(kSessionMinutesJoins) +
         "WHERE s.work_date BETWEEN ?1 AND ?2 AND (?3 IS NULL OR s.user_id = ?3) "
         "ORDER BY s.user_id, s.work_date, s.id";
}

// The columns' names, for a value that does not read.
constexpr std::array<std::string_view, 14> kSessionMinutesColumnNames = {
    "user_id",  "work_date",   "duration_minutes", "missing_punch", "checked_out", "awaiting_review", "expected_minutes",
    "id", "punch_in_id", "punch_out_id", "clock_in", "clock_out", "review_status", "decided"};

}  // namespace

// Read by place: the reader of every session row of payroll's range, which
// looking each column up by its name made a large part of.
Result<SessionForDay> read_session_for_day(const db::Statement& row, int first) {
  TypedRow values(row);
  SessionForDay session;
  int column = first;
  // The first column whose value is not of the column's type.
  std::optional<int> unreadable;
  // Each call first checks the column read before it, so a mismatch is noticed one call late. With
  // first = 0, a bad duration_minutes in column 2 is found when column 3 is asked for, and column
  // - 1 gives 2. Only the first mismatch is kept.
  const auto next = [&] {
    if (!unreadable && !values.comparable()) unreadable = column - 1;
    return column++;
  };
  const auto text = [&] { return std::string(values.text_view(next())); };
  const auto optional_text = [&]() -> std::optional<std::string> {
    const auto value = values.optional_text_view(next());
    if (!value) return std::nullopt;
    return std::string(*value);
  };
  session.user_id = text();
  session.work_date = text();
  session.duration_minutes = values.optional_integer(next());
  session.missing_punch = values.integer(next()) != 0;
  session.checked_out = values.integer(next()) != 0;
  session.awaiting_review = values.integer(next()) != 0;
  session.expected_minutes = values.optional_integer(next());
  session.id = values.integer(next());
  session.punch_in_id = values.optional_integer(next());
  session.punch_out_id = values.optional_integer(next());
  session.clock_in = optional_text();
  session.clock_out = optional_text();
  session.review_status = optional_text();
  session.decided = values.integer(next()) != 0;
  // Reads nothing: this extra call is what checks the last column, decided.
  next();
  if (unreadable) {
    return fail("error occurred while decoding column \"" +
                std::string(kSessionMinutesColumnNames.at(static_cast<std::size_t>(*unreadable - first))) +
                "\": mismatched types");
  }
  return session;
}

// Each day's sessions less those describing work another one counts.
std::vector<SessionForDay> only_sessions_that_count(std::vector<SessionForDay> sessions) {
  std::vector<SessionForDay> counted;
  counted.reserve(sessions.size());
  std::vector<SessionPunches> day;
  for (auto first = sessions.begin(); first != sessions.end();) {
    const auto last = std::find_if(first, sessions.end(), [&](const SessionForDay& session) {
      return session.user_id != first->user_id || session.work_date != first->work_date;
    });
    // Copies only the punch part of each session, in the same positions, so counts[i] belongs to
    // first + i and the moves below leave the comparison data alone.
    day.assign(first, last);
    const std::vector<bool> counts = sessions_that_count(day);
    for (auto session = first; session != last; ++session) {
      if (counts[static_cast<std::size_t>(session - first)]) counted.push_back(std::move(*session));
    }
    first = last;
  }
  return counted;
}

Result<std::vector<SessionForDay>> read_sessions_for_days(db::Connection& connection, std::string_view from,
                                                          std::string_view to, const std::optional<std::string>& user) {
  auto statement = connection.prepare(select_sessions_for_days());
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(from, to, user); !bound) return fail(bound.error());
  std::vector<SessionForDay> sessions;
  for (;;) {
    auto more = statement->step();
    if (!more) return fail(more.error());
    // Filtering waits for the last row, since a later session of a day may take precedence over an
    // earlier one.
    if (!*more) return only_sessions_that_count(std::move(sessions));
    auto session = read_session_for_day(*statement, 0);
    if (!session) return fail(session.error());
    sessions.push_back(std::move(*session));
  }
}

int review_status_rank(const std::optional<std::string>& status) {
  if (!status || *status == "NONE") return 0;
  if (*status == "PENDING") return 4;
  if (*status == "REJECTED") return 3;
  if (*status == "APPROVED" || *status == "MODIFIED") return 2;
  return 1;
}

std::vector<bool> sessions_that_count(std::span<const SessionPunches> day) {
  // A lone session counts without comparison; with several, all start as not counting and are
  // switched on below.
  std::vector<bool> counts(day.size(), day.size() == 1);
  if (day.size() <= 1) return counts;
  std::vector<std::size_t> order(day.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A decided REJECTED session thus precedes an undecided PENDING one, although its rank is 3
  // against 4. The id settles ties, so the outcome does not depend on the input order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (day[a].decided != day[b].decided) return day[a].decided;
    const int rank_a = review_status_rank(day[a].review_status), rank_b = review_status_rank(day[b].review_status);
    if (rank_a != rank_b) return rank_a > rank_b;
    return day[a].id < day[b].id;
  });
  // An absent punch matches nothing, but absent times do match each other once one time is set:
  // two sessions with the same clock_in and no clock_out are the same work.
  const auto same_work = [](const SessionPunches& a, const SessionPunches& b) {
    const auto shared = [&](const std::optional<std::int64_t>& punch) {
      return punch && (punch == b.punch_in_id || punch == b.punch_out_id);
    };
    return shared(a.punch_in_id) || shared(a.punch_out_id) ||
           ((a.clock_in || a.clock_out) && a.clock_in == b.clock_in && a.clock_out == b.clock_out);
  };
  std::vector<std::size_t> counted;
  // Compares with counted sessions only, so a dropped one excludes nobody. With equal ranks and
  // punches 1 (10, 11), 2 (11, 12) and 3 (12, 13), session 2 falls to 1, while 3 still counts.
  for (const std::size_t i : order) {
    if (std::any_of(counted.begin(), counted.end(), [&](std::size_t c) { return same_work(day[i], day[c]); })) continue;
    counts[i] = true;
    counted.push_back(i);
  }
  return counts;
}

void DayMinutesTally::add(const SessionMinutes& session) {
  // Dereferences the duration, so it may be called only once that is known to be set.
  const auto minutes = [&] { return std::max<std::int64_t>(0, *session.duration_minutes); };
  // Minutes held for the administrator neither count nor shape the day.
  if (session.awaiting_review && session.duration_minutes) {
    pending_minutes_ = saturating_add(pending_minutes_, minutes());
    return;
  }
  // Taken before the duration check, so an open session without minutes still makes the day
  // incomplete and its overtime 0.
  day_.missing_punch = day_.missing_punch || session.missing_punch;
  day_.checked_out = day_.checked_out || session.checked_out;
  if (!session.duration_minutes) return;
  counted_ = true;
  day_.worked_minutes = saturating_add(day_.worked_minutes, minutes());
}

std::int64_t DayMinutesTally::overtime_minutes(std::int64_t expected_minutes) const {
  // Works on a copy, leaving the tally unchanged by the question.
  DayForOvertime day = day_;
  day.expected_minutes = expected_minutes;
  return day_overtime_minutes(day);
}

std::vector<DayMinutes> daily_minutes_of(const std::vector<SessionForDay>& sessions) {
  std::vector<DayMinutes> days;
  for (auto first = sessions.begin(); first != sessions.end();) {
    const auto last = std::find_if(first, sessions.end(), [&](const SessionForDay& session) {
      return session.user_id != first->user_id || session.work_date != first->work_date;
    });
    DayMinutesTally tally;
    for (auto session = first; session != last; ++session) tally.add(*session);
    // A day with nothing but pending minutes gets no entry, while a duration of 0 does give one.
    if (tally.counted()) {
      // The evaluation is joined by employee and date, so the first session's expectation serves
      // the whole day. For a complete day, 540 worked against 480 gives 60 overtime and 480
      // regular; without an evaluation all 540 are regular.
      const std::int64_t overtime = tally.overtime_minutes(first->expected_minutes.value_or(0));
      days.push_back(DayMinutes{first->user_id, first->work_date, saturating_sub(tally.worked_minutes(), overtime),
                                overtime});
    }
    first = last;
  }
  return days;
}

}  // namespace mt::engine
