// Punches the engine has not seen yet: live punches that no session of their
// date or of the date before (a night's check-out) names, and that were stored
// after the latest calculation of a day they may belong to: their own date's
// and, inside a night's capture window, the night's of the date before. A day
// with one is stale however its sessions read.
//
// A day's latest calculation is the latest of its sessions' `calculated_at`
// and of the recorded runs covering it (engine/calculation_runs.hpp). A punch
// was seen by a run when its id is at most the largest the run had read when
// it began; by a calculation known only from its sessions when it was stored
// in an earlier second, so a punch stored in the second the calculation ran
// counts as not seen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt::engine {

// What a day's latest calculation had seen.
struct DayCalculationSeen {
  std::string calculated_at;                    // the latest of its sessions', to the second
  std::optional<std::int64_t> punches_through;  // of the latest run covering it, if any

  bool saw(std::int64_t punch_id, std::string_view stored_at) const {
    return (punches_through && punch_id <= *punches_through) || stored_at < calculated_at;
  }
};

// A day a punch may belong to, by the caller's own key.
struct PunchDay {
  std::uint64_t key;
  const DayCalculationSeen* seen;
};

struct LatePunchQuestions {
  // The calculated days the employee's punch at `timestamp` may belong to.
  std::function<void(std::string_view user_id, std::string_view timestamp, std::vector<PunchDay>& days)> days_of;
  // Whether a session already read names the punch; the others are asked of
  // the database.
  std::function<bool(std::int64_t punch_id)> named;
  // For a punch no calculated day can take: the keys of the days it may
  // belong to (its own, the shop day it falls in) where no run has seen it.
  // Unset: such punches are left.
  std::function<Result<std::vector<std::uint64_t>>(std::string_view user_id, std::string_view timestamp,
                                                   std::int64_t punch_id)>
      unseen_day;
};

// Calls `late` with the key of each day a late punch belongs to, and
// `unseen_punch` with each punch of an unseen day that no session names. The
// punches read are those dated from `from` to the day after `to` (a night's
// check-out), compared as text, in time order; `selection` is a JSON array
// of employee numbers, or none for all.
Status find_late_punches(db::Connection& connection, std::string_view from, std::string_view to,
                         const std::optional<std::string>& selection, const LatePunchQuestions& questions,
                         const std::function<void(std::uint64_t key)>& late,
                         const std::function<void(std::uint64_t key, std::int64_t punch_id)>& unseen_punch);

}  // namespace mt::engine
