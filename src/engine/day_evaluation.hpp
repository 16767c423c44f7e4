// Judges each employee-day of a range against the work time expected that day
// and rewrites `attendance_day_evaluations`: expected and actual minutes,
// graces, late, early-departure and missing minutes, a day status and a review
// flag. It also writes the expected minutes into the day's sessions and drops
// the evaluations of days on which nothing is expected any more. The
// evaluation's own review columns survive a rewrite. Only rows that change are
// written: an evaluation or session that already holds its values stays as it
// is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/reconciliation_inputs.hpp"

namespace mt::engine {

struct StoredSession;

// Dates "YYYY-MM-DD", inclusive; `user` is a punch-side employee number or
// none for all. All writes happen in one transaction of its own.
Status evaluate_attendance_days(db::Connection& connection, std::string_view from, std::string_view to,
                                const std::optional<std::string>& user);

// What an evaluation reads besides the sessions: the settings, the employees'
// expected work times, the shift rules and the stored evaluations. A
// reconciliation run reads them ahead of its session writes, which leave them
// as they are, so that its write lock is not held over those reads.
class DayEvaluationReads {
 public:
  struct State;
  explicit DayEvaluationReads(std::unique_ptr<State> state);
  DayEvaluationReads(DayEvaluationReads&&) noexcept;
  DayEvaluationReads& operator=(DayEvaluationReads&&) noexcept;
  ~DayEvaluationReads();
  State& state() { return *state_; }
  const State& state() const { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// The reads for a range, with its expected shifts as the caller has already
// read them (load_expected_shifts over the same range and active rules); the
// map must outlive the reads.
Result<DayEvaluationReads> read_day_evaluation_inputs(db::Connection& connection, std::string_view from,
                                                      std::string_view to, const std::optional<std::string>& user,
                                                      const ExpectedShiftMap& expected_shifts);
// The minutes of work the evaluation expects of the employee on a day with
// this expected shift: what it writes into the day's sessions.
std::int64_t expected_work_minutes(DayEvaluationReads& reads, const std::string& employee,
                                   const ExpectedShift& expected);
// What an evaluation writes, worked out ahead of writing it.
class DayEvaluationPlan {
 public:
  struct Writes;
  explicit DayEvaluationPlan(std::unique_ptr<Writes> writes);
  DayEvaluationPlan(DayEvaluationPlan&&) noexcept;
  DayEvaluationPlan& operator=(DayEvaluationPlan&&) noexcept;
  ~DayEvaluationPlan();
  const Writes& writes() const { return *writes_; }

 private:
  std::unique_ptr<Writes> writes_;
};

// The evaluation over those reads, in the same transaction as they were made.
// `sessions_as_read` are the range's sessions as load_stored_sessions read them
// (every kind) when no row has been written since, or null to read them here.
Status evaluate_attendance_days(db::Connection& connection, DayEvaluationReads& reads,
                                const std::vector<StoredSession>* sessions_as_read);

// The same evaluation split in two: worked out from the range's sessions as
// read, with no database (so on any thread, while the reads and the rows stay
// as they are), then written. The plan holds only while no row of the range
// has been written since the read; it views the reads' and the rows' texts.
DayEvaluationPlan plan_day_evaluation(const DayEvaluationReads& reads,
                                      const std::vector<StoredSession>& sessions_as_read);
Status write_day_evaluation(db::Connection& connection, const DayEvaluationPlan& plan);

}  // namespace mt::engine
