// The owner's correction of a session is the owner's decision on it: the two
// punches the correction leaves become the session's check-in and check-out,
// with review 'MODIFIED', so that no recalculation pairs them elsewhere while
// they stay as they are, and the day is paid as the owner set it. The undo
// puts the session's row back as it was.
// Internal to the corrections; other code uses attendance_corrections.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)
#include "records/attendance_corrections.hpp"

namespace mt::corrections {

// The punch an addition stands for: the one inserted, or the live punch of
// the employee already stored in that minute, which is used instead of a
// second one.
struct AdditionPunch {
  const CorrectionAddition* addition;
  std::int64_t id;
  bool inserted;
};

// Within the correction's transaction, after its punches moved and its
// additions were placed: stores the decision when the input names its
// session and both sides have a punch. Refuses a punch that another session
// counts or the owner decided. Sets `result.decision` and `result.changed`.
Status store_correction_decision(db::Connection& connection, const ApplyCorrectionInput& input,
                                 const std::vector<AdditionPunch>& additions, ApplyCorrectionResult& result);

// The decision's time, stamped after the correction's audit rows: a punch
// named by an edit logged after a decision no longer holds it, so the
// decision must not come before its own edit.
Status stamp_decision_time(db::Connection& connection, const StoredDecision& decision);

// Within the undo's transaction, after its punches are back: the row returns
// to what it held before the decision. A row no longer holding the decision
// (a later change sent the day back to review) is left to the recalculation.
// The number of rows put back: 0 or 1.
Result<std::int64_t> restore_correction_decision(db::Connection& connection, const RevertCorrectionInput& input);

// The decision's JSON shape, in the result and back in the undo's input.
json decision_json(const StoredDecision& decision);
Result<std::optional<StoredDecision>> read_decision(const json& record, std::string_view key);
Result<std::optional<CorrectedSession>> read_corrected_session(const json& record, std::string_view key);

}  // namespace mt::corrections
