// Whether each day of the hours view is settled: true only while a
// recalculation would leave the day as it is. A day is stale when:
//   - a punch one of its sessions names is deleted, gone, or no longer at the
//     time the session took from it (for a session the owner modified, whose
//     times are the owner's: corrected after the decision);
//   - a session keeps a time without naming its punch, except a check-out the
//     engine made itself;
//   - a live punch no session names was stored after the day's latest
//     calculation, of its own date or, inside the capture window of the
//     day's night or of the shop's day, of the next date
//     (engine/commands/late_punches.hpp);
//   - it holds live punches but no session, and no run covering it saw them
//     (stored after the run began, or moved onto the day after it): a day
//     of its own, unseen; so does the shop day a punch no session names
//     falls in when that is another date (a press after midnight before the
//     shop closes), where no run covering that day saw it;
//   - the timing of its shift (planned or of a session), or of a shift of
//     the day before or after it, whose window can take its punches, changed
//     after the day's latest calculation, outside finalized payroll periods,
//     which no recalculation rewrites.
// A recalculation records its run (engine/calculation_runs.hpp), so the days
// it covered count as calculated then even where it rewrote no row. Each
// session row is added as it is read; `finish` reads the rest and clears the
// mark of the stale days' rows, noting each reason (engine/commands/days_current.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/calculation_runs.hpp"
#include "engine/commands/days_current.hpp"
#include "engine/commands/hours_days.hpp"
#include "engine/commands/hours_summary.hpp"
#include "engine/commands/late_punches.hpp"
#include "session-core/session_core.hpp"

namespace mt::engine {

// Where one session's row lies among its employee's rows, which only grow
// while the sessions are read.
struct RowPlace {
  std::vector<HoursDayRow>* rows = nullptr;
  std::uint32_t place = 0;
  HoursDayRow& row() const { return (*rows)[place]; }
};

// A session as stored, beside its row.
struct SessionAsStored {
  RowPlace at;
  DayKey day = 0;
  std::optional<std::int64_t> punch_in_id, punch_out_id;  // only stored integers name punches
  std::optional<std::string> check_in, check_out;         // the times it holds
  // The owner modified it: its times are the owner's, shown as they are and
  // not its punches' times; its punches stand while live and not corrected
  // since `reviewed_at`.
  bool owners_times = false;
  std::optional<std::string> reviewed_at;
  std::optional<std::int64_t> shift_id;
  std::string_view calculated_at;
};

class SettledDays {
 public:
  // `scheduled` holds the planned days of the range, `scheduled_beside`
  // those of the day before it and the day after it.
  SettledDays(DayKeys& keys, const std::map<std::int64_t, CatalogueShift>& catalogue,
              const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled,
              const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled_beside)
      : keys_(keys), catalogue_(catalogue), scheduled_(scheduled), scheduled_beside_(scheduled_beside) {}

  void add(const SessionAsStored& session);
  // The row is not settled, for `reason`.
  void unsettle(const RowPlace& at, DayKey day, NotCurrentReason reason);

  // The range and selection (a JSON array of employee numbers, or none) the
  // sessions were read for.
  Status finish(db::Connection& connection, std::string_view from, std::string_view to,
                const std::optional<std::string>& selection);

  // Each unsettled day with a reason, as often as it was found.
  const std::vector<std::pair<DayKey, NotCurrentReason>>& reasons() const { return reasons_; }
  // The days holding live punches no session holds and no run has seen,
  // with those punches' ids in time order; each is among `reasons` too.
  const std::map<DayKey, std::vector<std::int64_t>>& unseen_days() const { return unseen_days_; }

 private:
  struct Clock {
    std::int64_t punch_id;
    RowPlace at;
    DayKey day;
    bool out;
    std::optional<std::string> taken;  // the time the session took from it
    bool owners = false;               // the session's times are the owner's: shown as they are, not compared
    bool found = false;
  };
  struct Day : DayCalculationSeen {
    RowPlace at;
    std::string shift_changed_at;  // the latest timing change of its shifts
    std::string run_started_at;
    // Seconds after the next date's midnight up to which its night takes punches.
    std::optional<std::int64_t> night_until;
  };
  struct Decision {
    RowPlace at;
    DayKey day;
    std::string user_id;
    std::optional<std::string> reviewed_at;  // none: no correction counts as after it
    std::vector<std::int64_t> punches;
  };

  void note_shift(Day& day, std::optional<std::int64_t> shift_id) const;
  // The latest timing change of the shifts of the employee's day `days`
  // from the day `key`: planned, or of its sessions where the day was read.
  std::string shift_changed_beside(DayKey key, int days);
  Status read_clock_times(db::Connection& connection);
  Status read_runs(db::Connection& connection, std::string_view from, std::string_view to);
  Status unsettle_changed_timing(db::Connection& connection, std::string_view from, std::string_view to);
  Status unsettle_late_punches(db::Connection& connection, std::string_view from, std::string_view to,
                               const std::optional<std::string>& selection);
  Status unsettle_corrected_decisions(db::Connection& connection);
  // The keys of the days in the range a punch no calculated day takes may
  // belong to, where no run covering the day saw the punch there: its own
  // date, and the shop day it falls in when that is another date (a press
  // after midnight before the shop closes belongs to the day before).
  Result<std::vector<DayKey>> unseen_days_of(db::Connection& connection, std::string_view user_id,
                                             std::string_view timestamp, std::int64_t punch_id);
  Result<bool> unseen_on(db::Connection& connection, std::string_view user_id, std::string_view date,
                         std::int64_t punch_id);

  DayKeys& keys_;
  const std::map<std::int64_t, CatalogueShift>& catalogue_;
  const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled_;
  const std::unordered_map<DayKey, ScheduledDayInfo>& scheduled_beside_;
  std::vector<Clock> clocks_;
  std::unordered_map<DayKey, Day> days_;
  std::vector<Decision> decisions_;
  std::vector<CalculationRun> runs_;
  std::string from_, to_;
  std::vector<std::pair<DayKey, NotCurrentReason>> reasons_;
  std::map<DayKey, std::vector<std::int64_t>> unseen_days_;
  std::optional<db::Statement> moved_since_;  // prepared at its first use
  // The pairing options of the shop's day, when punches no shift claims are
  // paired by it.
  std::optional<session_core::SessionOptions> shop_day_;
};

}  // namespace mt::engine
