// The days beside a run. A run pairs the punches at its ends as a run over
// every day would, reading the punches and plans beside it, so a punch can
// leave a day beside the run for one of the run's days, or go the other way:
// that day beside is then recalculated as well, so that each punch counts in
// one session. A day of a finalized payroll period is never recalculated, and
// the punches its stored sessions hold stay with them: the run pairs them
// into nothing else.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/finalized_period_guard.hpp"
#include "core/result.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/run_parts.hpp"
#include "engine/session_draft.hpp"
#include "engine/stored_sessions.hpp"

namespace mt::engine {

// The sessions stored on the days a part reads beyond the run's ends, on the
// side of each end that is the part's, and the finalized periods over the
// days the part reads.
struct RowsBeside {
  StoredSessions before, after;
  std::vector<FinalizedPeriod> finalized;
};

Result<RowsBeside> load_rows_beside(db::Connection& connection, const RunPart& part, const PartReach& reach,
                                    const std::optional<std::string>& user);

// The punches the finalized ones among them hold: each one's check-in and
// check-out and every punch of its employee between them. `punches` are
// those drop_near_duplicate_punches kept, in its order.
ClaimedPunches punches_kept_beside(const RowsBeside& rows, const std::vector<PunchRow>& punches);

// Where a part's pairing put the punches it read.
struct PairedPunches {
  const std::vector<PunchRow>& punches;  // those it paired, as drop_near_duplicate_punches kept them
  const ClaimedPunches& claimed;         // by the scheduled pass, the decided sessions' included
  const ClaimedPunches& decided;         // held by the decided sessions
  // The (employee, date) of the decided sessions beside the part's dates
  // that a punch it read sends back to review.
  const std::set<std::pair<std::string, std::string>>& returned_beside;
  // The punches shift instances of dates beside the part's took, and those dates.
  const std::vector<std::pair<const PunchRow*, std::string_view>>& scheduled_beside;
  // Every punch the unscheduled pass paired, with its session's date.
  const std::vector<std::pair<std::int64_t, std::string>>& unscheduled;
  // The part's sessions as read before it wrote.
  const std::vector<StoredSession>& part_rows;
  // The punches of decisions that no longer stand (DecidedPunches).
  const ClaimedPunches& to_review;
  // The earliest moment from which the part's read keeps or sets aside a
  // near-duplicate as a read of the whole table would (PartReach).
  std::int64_t counted_from;
};

// Dates beside the run, each with the employees whose punches move.
using DaysBeside = std::map<std::string, std::set<std::string>>;

// The days beside the run a part's pairing moves a punch to or from: a day
// whose stored session holds a punch the run now pairs into one of its days,
// a day whose stored session checks in or out on a punch the run sets aside
// as a second press of one it keeps, a day given a punch of the part's
// dates, or one a session of the part held, that its stored sessions do not
// hold, and a day whose decided session a punch the part read sends back to
// review. A day without a stored session of the employee (never calculated)
// is among them only when given a punch of a decision that no longer stands:
// what its own run builds of it waits for the owner. A day of a finalized
// period is never among them.
DaysBeside days_to_recalculate(const RunPart& part, const RowsBeside& rows, const PairedPunches& paired);

}  // namespace mt::engine
