// Waiving an automatic lateness charge with a written reason, or restoring
// it. In a draft the decision is only stored: the next computation of the
// period applies it. A finalized period is never recomputed, so there the
// stored lateness row, the entry's late_arrival line and the entry's totals
// are amended in place and an audit event is written, unless the payments
// already made would then exceed the entry's net pay.
//
//   if (auto checked = check_lateness_override_input(input); !checked) ...
//   auto opened = open_locked_payroll_database(call.app());
//   auto saved = save_lateness_override(opened->connection, input);
#pragma once

#include <cstddef>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

// Characters, not bytes: an Arabic reason takes two bytes a letter.
inline constexpr std::size_t kMaxWaiverReasonCharacters = 500;

// "waived" or "restored" exactly, a reason not blank once trimmed and at
// most kMaxWaiverReasonCharacters long as sent; checked before the lock.
Status check_lateness_override_input(const LatenessOverrideInput& input);

// Stores the decision of the period and session in one transaction, with the
// amendment and event of a finalized period, and answers it with the reason
// trimmed. The caller holds the payroll write lock.
Result<LatenessOverride> save_lateness_override(db::Connection& connection, const LatenessOverrideInput& input);

// lateness_override_save.
void register_lateness_waiver_commands(CommandTable& table);

}  // namespace mt::payroll
