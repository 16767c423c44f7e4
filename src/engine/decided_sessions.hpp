// The sessions the administrator decided (approved after a review, modified
// or rejected) whose punches still stand. A decision stays with the punches
// it was made on: a run leaves those punches to the decided session and
// builds no second session of them, so each punch counts once.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/session_draft.hpp"

namespace mt::engine {

struct DecidedSession {
  std::int64_t id = 0;
  std::string user_id, work_date;
  std::optional<std::int64_t> shift_id;
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::optional<std::string> check_in, check_out;
  std::int64_t is_unscheduled = 0;
  std::string status;
  std::string review_status;
  // Its check-in or check-out reference no longer holds (see
  // punches_changed_sql): the decision stands on punches that changed.
  bool punches_changed = false;
  bool in_finalized_period = false;
  // Live punches of its employee inside its span, stored after the decision.
  std::vector<std::int64_t> stored_after;
  // Back in review: the live punches of its employee that the owner's edits
  // logged since it went back moved from inside its span to outside it.
  // They are still its own.
  std::vector<std::int64_t> moved_out;
};

// The decided sessions of `user` (or of everyone) dated from `from` to `to`,
// and those back in review after a decision, whether their punches stand or
// changed.
Result<std::vector<DecidedSession>> load_decided_sessions(db::Connection& connection, std::string_view from,
                                                          std::string_view to, const std::optional<std::string>& user);

// A planned session as the earlier rule for days past 11 hours stored it:
// "INCOMPLETE" with its check-in and no check-out. Its check-out is the last
// punch its shift still takes; the session written again from those punches
// is the one decided, and carries the decision.
template <class Session>
bool stored_by_earlier_long_day_rule(const Session& session) {
  return session.is_unscheduled == 0 && session.status == "INCOMPLETE" && session.check_in && !session.check_out &&
         !session.punch_out_id;
}

// What the decided sessions keep out of a run's pairing.
struct DecidedPunches {
  // Each one's check-in and check-out and every punch of its employee
  // between them (a rejected session's punches stored after its rejection
  // aside: those are paired on their own).
  ClaimedPunches held;
  // The work date of the session holding each held punch.
  std::unordered_map<std::int64_t, std::string> held_on;
  // The (employee, date, shift) of the decided planned sessions holding
  // punches: a session of that shift on that day would be written over them.
  // One that a run over its own date sends back to review is not among them:
  // that run builds its shift's session again.
  std::set<std::tuple<std::string, std::string, std::int64_t>> shift_days;
  // Per employee, the spans of the sessions holding punches, by start.
  HeldSpans spans;
  // Sessions of the run's own dates whose decision no longer stands: an
  // approval or a modification with a punch stored inside it after the
  // decision, a decision (approval, modification or rejection) or a return to
  // review whose own check-in or check-out moved or is gone, and a return to
  // review a punch of which the owner moved out of it. The run rebuilds their
  // days from the punches, and a session it builds of `to_review` (their
  // punches, a moved one at its new time among them) waits for the owner
  // again: never approved automatically.
  std::vector<std::int64_t> returned;
  ClaimedPunches to_review;
  // The (employee, date) of the approvals and modifications beside the run's
  // dates with a punch the run read stored inside them after the decision.
  // The run over their own date sends them back to review; until it does,
  // the run beside pairs their punches as that run will, into `to_review`.
  std::set<std::pair<std::string, std::string>> returned_beside;
};

// The check-in and check-out punches the decided sessions name, the ones a
// near-duplicate never sets aside.
ClaimedPunches decided_references(const std::vector<DecidedSession>& decided);

// `punches` are those drop_near_duplicate_punches kept, in its order; `from`
// and `to` the run's own dates. Sessions stored by the earlier long-day rule
// hold nothing: the run pairs their punches again and carries the decision
// over. `sent_back_before` are the punches an earlier part of the same run
// found no longer covered by a decision (its `to_review`): that part has
// sent their decision back to review, so this part no longer reads it as
// one, yet what it builds of them waits for the owner as in a run in one
// part.
DecidedPunches decided_punches(const std::vector<DecidedSession>& decided, const std::vector<PunchRow>& punches,
                               std::string_view from, std::string_view to,
                               const ClaimedPunches& sent_back_before = ClaimedPunches{});

}  // namespace mt::engine
