#include "engine/decided_sessions.hpp"

#include <algorithm>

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

}  // namespace

Result<std::vector<DecidedSession>> load_decided_sessions(db::Connection& connection, std::string_view from,
                                                          std::string_view to, const std::optional<std::string>& user) {
  auto statement = connection.prepare(
      sessions_in_range_sql("s.user_id, s.work_date, s.shift_id, s.punch_in_id, s.punch_out_id, s.check_in, "
                            "s.check_out, s.is_unscheduled, s.status",
                            user.has_value()) +
      " AND " + owner_decision_sql("s") + " AND NOT " + punches_changed_sql("s"));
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
  }
}

DecidedPunches decided_punches(const std::vector<DecidedSession>& decided, const std::vector<PunchRow>& punches) {
  DecidedPunches out;
  for (const DecidedSession& s : decided) {
    if (stored_by_earlier_long_day_rule(s)) continue;
    if (s.punch_in_id) out.held.insert(*s.punch_in_id);
    if (s.punch_out_id) out.held.insert(*s.punch_out_id);
    if (s.shift_id && s.is_unscheduled == 0) out.shift_days.emplace(s.user_id, s.work_date, *s.shift_id);
    const auto in = seconds_of(s.check_in);
    const auto out_at = seconds_of(s.check_out);
    if (!in || !out_at) continue;
    // The punches go by their moments, whatever their spelling.
    auto at = std::lower_bound(punches.begin(), punches.end(), *in,
                               [](const PunchRow& p, std::int64_t seconds) { return p.seconds < seconds; });
    for (; at != punches.end() && at->seconds <= *out_at; ++at) {
      if (at->user_id == s.user_id) out.held.insert(at->id);
    }
  }
  return out;
}

}  // namespace mt::engine
