#include "engine/decided_sessions.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "core/dates.hpp"
#include "engine/stored_sessions.hpp"

namespace mt::engine {
namespace {

constexpr const char* kQueryDecided = "Query decided sessions: ";

std::optional<std::int64_t> seconds_of(const std::optional<std::string>& timestamp) {
  if (!timestamp) return std::nullopt;
  const auto moment = parse_timestamp_text(*timestamp);
  if (!moment) return std::nullopt;
  return moment->seconds_since_epoch();
}

// The ids of a group_concat, in its order.
std::vector<std::int64_t> id_list(const std::string& ids) {
  std::vector<std::int64_t> list;
  for (std::size_t at = 0; at < ids.size();) {
    const std::size_t comma = std::min(ids.find(',', at), ids.size());
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(ids.data() + at, ids.data() + comma, id);
    if (error == std::errc() && end == ids.data() + comma) list.push_back(id);
    at = comma + 1;
  }
  return list;
}

}  // namespace

Result<std::vector<DecidedSession>> load_decided_sessions(db::Connection& connection, std::string_view from,
                                                          std::string_view to, const std::optional<std::string>& user) {
  const std::string changed = punches_changed_sql("s");
  // Punches stored after the decision inside its span, other than its own
  // two; read through the (timestamp, ...) index by the span's dates.
  const std::string stored_after =
      "(SELECT group_concat(a.id) FROM attendance a WHERE s.reviewed_at IS NOT NULL AND a.user_id = s.user_id "
      "AND a.deleted_at IS NULL AND a.timestamp >= substr(s.check_in, 1, 10) "
      "AND a.timestamp <= substr(s.check_out, 1, 10) || '~' AND a.synced_at > s.reviewed_at "
      "AND a.id IS NOT s.punch_in_id AND a.id IS NOT s.punch_out_id "
      "AND julianday(a.timestamp) BETWEEN julianday(s.check_in) AND julianday(s.check_out))";
  // Punches of a session back in review that a correction or its undo moved
  // out of its span since it went back, as the edit history tells: each
  // moved punch is listed there with the time it had before.
  const std::string inside = " BETWEEN julianday(s.check_in) AND julianday(s.check_out)";
  const std::string moved_out =
      "CASE WHEN " + returned_to_review_sql("s") +
      " THEN (SELECT group_concat(DISTINCT a.id) FROM attendance_edit_log l, json_each(CASE WHEN "
      "json_valid(l.old_value) AND json_type(l.old_value) = 'array' THEN l.old_value ELSE '[]' END) j "
      "JOIN attendance a ON a.id = json_extract(j.value, '$.id') WHERE l.user_id = s.user_id "
      "AND l.action = 'edit_time' AND l.edited_at > s.reviewed_at AND json_type(j.value) = 'object' "
      "AND a.user_id = s.user_id AND a.deleted_at IS NULL AND a.id IS NOT s.punch_in_id "
      "AND a.id IS NOT s.punch_out_id AND julianday(json_extract(j.value, '$.timestamp'))" + inside +
      " AND NOT julianday(a.timestamp)" + inside + ") END";
  auto statement = connection.prepare(
      sessions_in_range_sql("s.user_id, s.work_date, s.shift_id, s.punch_in_id, s.punch_out_id, s.check_in, "
                            "s.check_out, s.is_unscheduled, s.status, s.id, s.review_status, " + changed +
                                ", EXISTS (SELECT 1 FROM payroll_periods p WHERE p.status = 'finalized' "
                                "AND p.start_date <= s.work_date AND s.work_date <= p.end_date), " + stored_after +
                                ", " + moved_out,
                            user.has_value()) +
      " AND (" + owner_decision_sql("s") + " OR " + returned_to_review_sql("s") + ")");
  if (!statement) return fail(kQueryDecided + statement.error());
  if (auto bound = bind_range(*statement, from, to, user); !bound) return fail(kQueryDecided + bound.error());
  std::vector<DecidedSession> decided;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(kQueryDecided + row.error());
    if (!*row) return decided;
    DecidedSession& s = decided.emplace_back();
    s.user_id = statement->text(0);
    s.work_date = statement->text(1);
    s.shift_id = statement->optional_int64(2);
    s.punch_in_id = statement->optional_int64(3);
    s.punch_out_id = statement->optional_int64(4);
    s.check_in = statement->optional_text(5);
    s.check_out = statement->optional_text(6);
    s.is_unscheduled = statement->int64(7);
    s.status = statement->text(8);
    s.id = statement->int64(9);
    s.review_status = statement->text(10);
    s.punches_changed = statement->int64(11) != 0;
    s.in_finalized_period = statement->int64(12) != 0;
    s.stored_after = id_list(statement->optional_text(13).value_or(""));
    s.moved_out = id_list(statement->optional_text(14).value_or(""));
  }
}

ClaimedPunches decided_references(const std::vector<DecidedSession>& decided) {
  ClaimedPunches references;
  // Also those of a decision whose other punch moved or went: going back to
  // review, it is rebuilt from its own punches, not from a press beside one.
  for (const DecidedSession& s : decided) {
    if (s.punch_in_id) references.insert(*s.punch_in_id);
    if (s.punch_out_id) references.insert(*s.punch_out_id);
  }
  return references;
}

DecidedPunches decided_punches(const std::vector<DecidedSession>& decided, const std::vector<PunchRow>& punches,
                               std::string_view from, std::string_view to, const ClaimedPunches& sent_back_before) {
  DecidedPunches out;
  out.to_review = sent_back_before;
  std::unordered_set<std::int64_t> kept;
  for (const DecidedSession& s : decided) {
    if (!s.stored_after.empty() && kept.empty()) {
      for (const PunchRow& p : punches) kept.insert(p.id);
    }
  }
  // The session's employee's punches from its check-in to its check-out, by
  // their moments whatever their spelling.
  const auto each_inside = [&](const DecidedSession& s, auto&& take) {
    const auto in = seconds_of(s.check_in);
    const auto out_at = seconds_of(s.check_out);
    if (!in || !out_at) return;
    auto at = std::lower_bound(punches.begin(), punches.end(), *in,
                               [](const PunchRow& p, std::int64_t seconds) { return p.seconds < seconds; });
    for (; at != punches.end() && at->seconds <= *out_at; ++at) {
      if (at->user_id == s.user_id) take(at->id);
    }
  };
  for (const DecidedSession& s : decided) {
    if (stored_by_earlier_long_day_rule(s)) continue;
    const bool own_date = from <= s.work_date && s.work_date <= to && !s.in_finalized_period;
    std::vector<std::int64_t> stored_after;
    for (const std::int64_t id : s.stored_after) {
      if (kept.count(id)) stored_after.push_back(id);
    }
    const bool rejected = s.review_status == "REJECTED";
    // Its own date's run sends it back to review and builds its shift's
    // session again, of every punch the shift takes.
    const bool goes_back = s.punches_changed || (!stored_after.empty() && !rejected) || !s.moved_out.empty();
    // A run beside it finds the decision gone for a press it read: it pairs
    // the session's punches as the run over its own date will, and has that
    // date recalculated after it.
    const bool gone_beside = goes_back && !own_date && !s.punches_changed && !s.in_finalized_period;
    if (goes_back && (own_date || gone_beside)) {
      if (own_date) out.returned.push_back(s.id);
      else out.returned_beside.emplace(s.user_id, s.work_date);
      if (s.punch_in_id) out.to_review.insert(*s.punch_in_id);
      if (s.punch_out_id) out.to_review.insert(*s.punch_out_id);
      each_inside(s, [&](std::int64_t id) { out.to_review.insert(id); });
      out.to_review.insert(s.moved_out.begin(), s.moved_out.end());
      continue;
    }
    // Another date's run rebuilds it; until then it holds what it holds.
    if (goes_back && s.punches_changed) continue;
    const auto hold = [&](std::int64_t id) {
      if (rejected && std::find(stored_after.begin(), stored_after.end(), id) != stored_after.end()) return;
      out.held.insert(id);
      out.held_on.emplace(id, s.work_date);
    };
    if (s.punch_in_id) hold(*s.punch_in_id);
    if (s.punch_out_id) hold(*s.punch_out_id);
    if (s.shift_id && s.is_unscheduled == 0 && (!goes_back || s.in_finalized_period))
      out.shift_days.emplace(s.user_id, s.work_date, *s.shift_id);
    each_inside(s, hold);
    const auto in = seconds_of(s.check_in);
    const auto out_at = seconds_of(s.check_out);
    if (in && out_at && *in <= *out_at) out.spans[s.user_id].push_back(HeldSpan{*in, *out_at});
  }
  sort_by_start(out.spans);
  return out;
}

}  // namespace mt::engine
