#include "engine/commands/late_punches.hpp"

#include "engine/typed_row.hpp"

namespace mt::engine {
namespace {

// The range's live punches by the index on their times; most are named by a
// session, and only the others are asked when they were stored.
constexpr const char* kSelectLivePunches =
    "SELECT id, user_id, timestamp FROM attendance "
    "WHERE deleted_at IS NULL AND timestamp >= ?1 AND timestamp < date(?2, '+2 day') "
    "AND (?3 IS NULL OR user_id IN (SELECT value FROM json_each(?3)))";
constexpr const char* kSelectStoredAt = "SELECT synced_at FROM attendance WHERE id = ?1";
// Whether a session of the date or of the date before names the punch, for
// the few punches stored after their day's calculation.
constexpr const char* kSelectNamed =
    "SELECT EXISTS (SELECT 1 FROM attendance_sessions WHERE user_id = ?1 "
    "AND work_date >= date(?2, '-1 day') AND work_date <= ?2 AND (punch_in_id = ?3 OR punch_out_id = ?3))";

// Binds a statement anew and steps it to its one row.
template <class... Args>
Result<bool> step_once(db::Statement& statement, const Args&... args) {
  if (auto reset = statement.reset(); !reset) return fail(reset.error());
  if (auto bound = statement.bind_all(args...); !bound) return fail(bound.error());
  return statement.step();
}

}  // namespace

Status find_late_punches(db::Connection& connection, std::string_view from, std::string_view to,
                         const std::optional<std::string>& selection, const LatePunchQuestions& questions,
                         const std::function<void(std::uint64_t key)>& late,
                         const std::function<void(std::uint64_t key, std::int64_t punch_id)>& unseen_punch) {
  auto punches = connection.prepare(kSelectLivePunches);
  if (!punches) return fail(punches.error());
  auto stored_at = connection.prepare(kSelectStoredAt);
  if (!stored_at) return fail(stored_at.error());
  auto named = connection.prepare(kSelectNamed);
  if (!named) return fail(named.error());
  if (auto bound = punches->bind_all(from, to, selection); !bound) return bound;
  std::vector<PunchDay> days;
  std::vector<std::uint64_t> unseen;
  for (;;) {
    auto step = punches->step();
    if (!step) return fail(step.error());
    if (!*step) return {};
    TypedRow values(*punches);
    const std::int64_t id = values.integer(0);
    if (questions.named(id)) continue;
    const std::string user_id(values.text_view(1));
    const std::string timestamp(values.text_view(2));
    days.clear();
    questions.days_of(user_id, timestamp, days);
    if (days.empty()) {
      if (!questions.unseen_day) continue;
      auto unseen_days = questions.unseen_day(user_id, timestamp, id);
      if (!unseen_days) return fail(unseen_days.error());
      if (unseen_days->empty()) continue;
      // A night's session of the date before, outside the range, may hold it.
      auto found = step_once(*named, user_id, timestamp.substr(0, 10), id);
      if (!found) return fail(found.error());
      if (*found && named->int64(0) != 0) continue;
      for (const std::uint64_t key : *unseen_days) unseen_punch(key, id);
      continue;
    }
    auto stored = step_once(*stored_at, id);
    if (!stored) return fail(stored.error());
    if (!*stored) continue;
    const std::string stored_text(stored_at->text(0));
    unseen.clear();
    for (const PunchDay& day : days) {
      if (!day.seen->saw(id, stored_text)) unseen.push_back(day.key);
    }
    if (unseen.empty()) continue;
    auto found = step_once(*named, user_id, timestamp.substr(0, 10), id);
    if (!found) return fail(found.error());
    if (*found && named->int64(0) != 0) continue;
    for (const std::uint64_t key : unseen) late(key);
  }
}

}  // namespace mt::engine
