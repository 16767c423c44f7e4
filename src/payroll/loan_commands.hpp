// The loan commands of the interface: loan_create, loan_list, loan_pause,
// loan_resume, loan_defer_installment, loan_cancel, loan_write_off and
// loan_repay_manual.
#pragma once

#include "dispatch/dispatch.hpp"

namespace mt::payroll {

void register_loan_commands(CommandTable& table);

}  // namespace mt::payroll
