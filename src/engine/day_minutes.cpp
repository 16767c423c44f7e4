#include "engine/day_minutes.hpp"

#include <algorithm>

#include "core/row_reader.hpp"
#include "core/saturating.hpp"
#include "engine/reconciliation_inputs.hpp"

namespace mt::engine {
namespace {

// Summed in code rather than in SQL, so that absurd stored values saturate
// instead of failing the read or wrapping.
std::string select_sessions_for_days() {
  return "SELECT s.user_id, s.work_date, s.duration_minutes, "
         "(COALESCE(s.review_status, '') <> 'REJECTED' AND s.status <> 'ABSENT' "
         "AND (s.punch_in_id IS NULL OR s.punch_out_id IS NULL)) AS missing_punch, "
         "(COALESCE(s.review_status, '') <> 'REJECTED' AND pout.id IS NOT NULL) AS checked_out, "
         "(COALESCE(s.review_status, '') = 'PENDING') AS awaiting_review, "
         "e.expected_minutes, s.id, s.punch_in_id, s.punch_out_id, pin.timestamp AS clock_in, "
         "CASE WHEN COALESCE(s.review_status, '') <> 'REJECTED' THEN pout.timestamp END AS clock_out, "
         "s.review_status, COALESCE(" +
         owner_decision_sql("s") +
         ", 0) AS decided "
         "FROM attendance_sessions s "
         "LEFT JOIN attendance pin ON pin.id = s.punch_in_id "
         "LEFT JOIN attendance pout ON pout.id = s.punch_out_id "
         "LEFT JOIN attendance_day_evaluations e ON e.user_id = s.user_id AND e.work_date = s.work_date "
         "WHERE s.work_date BETWEEN ?1 AND ?2 AND (?3 IS NULL OR s.user_id = ?3) "
         "ORDER BY s.user_id, s.work_date, s.id";
}

Result<SessionForDay> read_session_row(const db::Statement& row) {
  SessionForDay session;
  std::int64_t missing_punch = 0;
  std::int64_t checked_out = 0;
  std::int64_t awaiting_review = 0;
  db::RowReader columns(row);
  columns.text("user_id", session.user_id);
  columns.text("work_date", session.work_date);
  columns.nullable("duration_minutes", session.duration_minutes);
  columns.integer("missing_punch", missing_punch);
  columns.integer("checked_out", checked_out);
  columns.integer("awaiting_review", awaiting_review);
  columns.nullable("expected_minutes", session.expected_minutes);
  columns.integer("id", session.id);
  columns.nullable("punch_in_id", session.punch_in_id);
  columns.nullable("punch_out_id", session.punch_out_id);
  columns.nullable("clock_in", session.clock_in);
  columns.nullable("clock_out", session.clock_out);
  columns.nullable("review_status", session.review_status);
  std::int64_t decided = 0;
  columns.integer("decided", decided);
  session.decided = decided != 0;
  session.missing_punch = missing_punch != 0;
  session.checked_out = checked_out != 0;
  session.awaiting_review = awaiting_review != 0;
  return columns.result(std::move(session));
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
    day.assign(first, last);
    const std::vector<bool> counts = sessions_that_count(day);
    for (auto session = first; session != last; ++session) {
      if (counts[static_cast<std::size_t>(session - first)]) counted.push_back(std::move(*session));
    }
    first = last;
  }
  return counted;
}

}  // namespace

Result<std::vector<SessionForDay>> read_sessions_for_days(db::Connection& connection, std::string_view from,
                                                          std::string_view to, const std::optional<std::string>& user) {
  auto statement = connection.prepare(select_sessions_for_days());
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(from, to, user); !bound) return fail(bound.error());
  std::vector<SessionForDay> sessions;
  for (;;) {
    auto more = statement->step();
    if (!more) return fail(more.error());
    if (!*more) return only_sessions_that_count(std::move(sessions));
    auto session = read_session_row(*statement);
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
  std::vector<bool> counts(day.size(), day.size() == 1);
  if (day.size() <= 1) return counts;
  std::vector<std::size_t> order(day.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (day[a].decided != day[b].decided) return day[a].decided;
    const int rank_a = review_status_rank(day[a].review_status), rank_b = review_status_rank(day[b].review_status);
    if (rank_a != rank_b) return rank_a > rank_b;
    return day[a].id < day[b].id;
  });
  const auto same_work = [](const SessionPunches& a, const SessionPunches& b) {
    const auto shared = [&](const std::optional<std::int64_t>& punch) {
      return punch && (punch == b.punch_in_id || punch == b.punch_out_id);
    };
    return shared(a.punch_in_id) || shared(a.punch_out_id) ||
           ((a.clock_in || a.clock_out) && a.clock_in == b.clock_in && a.clock_out == b.clock_out);
  };
  std::vector<std::size_t> counted;
  for (const std::size_t i : order) {
    if (std::any_of(counted.begin(), counted.end(), [&](std::size_t c) { return same_work(day[i], day[c]); })) continue;
    counts[i] = true;
    counted.push_back(i);
  }
  return counts;
}

void DayMinutesTally::add(const SessionMinutes& session) {
  const auto minutes = [&] { return std::max<std::int64_t>(0, *session.duration_minutes); };
  // Minutes held for the administrator neither count nor shape the day.
  if (session.awaiting_review && session.duration_minutes) {
    pending_minutes_ = saturating_add(pending_minutes_, minutes());
    return;
  }
  day_.missing_punch = day_.missing_punch || session.missing_punch;
  day_.checked_out = day_.checked_out || session.checked_out;
  if (!session.duration_minutes) return;
  counted_ = true;
  day_.worked_minutes = saturating_add(day_.worked_minutes, minutes());
}

std::int64_t DayMinutesTally::overtime_minutes(std::int64_t expected_minutes) const {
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
    if (tally.counted()) {
      const std::int64_t overtime = tally.overtime_minutes(first->expected_minutes.value_or(0));
      days.push_back(DayMinutes{first->user_id, first->work_date, saturating_sub(tally.worked_minutes(), overtime),
                                overtime});
    }
    first = last;
  }
  return days;
}

}  // namespace mt::engine
