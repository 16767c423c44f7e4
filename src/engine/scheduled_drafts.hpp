// The drafts of the scheduled pass: each employee's punches matched to the
// shift instances expected of them, one session per instance (an absence
// only once the shift is over, and none on excused leave). Making them needs
// no database, so a run makes them while it reads its stored sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/result.hpp"
#include "engine/day_evaluation.hpp"
#include "engine/decided_sessions.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/session_draft.hpp"

namespace mt::engine {

struct ScheduledDrafts {
  std::vector<SessionDraft> drafts;              // employee by employee, each one's in date order
  std::vector<std::int64_t> expected_minutes;    // per draft, the day's expected work
  ClaimedPunches claimed;                        // the punches the drafts took
  // The punches instances of dates beside the drafts' took, each with the
  // instance's date.
  std::vector<std::pair<const PunchRow*, std::string_view>> beside;
  // Each instance's punches, from its first to its last, as the span it holds
  // them over: the unscheduled pass pairs nothing around it.
  HeldSpans spans;
};

// The dates of a part of a run: drafts are made for those from `first` to
// `last`; the instances of the wider span from `matched_from` to `matched_to`
// take punches as well, so that a punch one of them holds goes where it would
// go in a run over the whole span, and is claimed as it would be there.
struct DraftDates {
  Date first, last;
  Date matched_from, matched_to;
};

// `punches` are those drop_near_duplicate_punches kept, in its order; the
// drafts view their texts. `now` is the run's clock on the zone-less scale.
// The punches `decided` holds go to no draft and are claimed, so the
// unscheduled pass leaves them too. `reads` only gives expected minutes.
Result<ScheduledDrafts> draft_scheduled_sessions(const std::vector<PunchRow>& punches, const ExpectedShiftMap& expected,
                                                 const ExcusedDays& excused, const DraftDates& dates,
                                                 const std::optional<std::string>& user, std::int64_t now,
                                                 const DecidedPunches& decided, DayEvaluationReads& reads);

}  // namespace mt::engine
