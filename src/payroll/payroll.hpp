// Payroll as other folders use it: the records of runs and of pay set-up,
// their JSON form, the shared arithmetic, the command frame with the payroll
// write lock, and each module's command registration.
#pragma once

#include "payroll/computation.hpp"         // compute_payroll, load_payroll_inputs, compute_payroll_entries, issue rules
#include "payroll/deductions.hpp"          // list_employee_deductions, deduction commands
#include "payroll/items.hpp"               // the pay item catalogue and its assignments
#include "payroll/lateness_waivers.hpp"    // lateness_override_save: draft decisions, finalized amendments
#include "payroll/loan_commands.hpp"       // the loan commands
#include "payroll/loan_reads.hpp"          // list_employee_loans, load_loan_detail, next_open_installment
#include "payroll/loan_records.hpp"        // Loan, LoanInstallment, LoanDetail, LoanInput
#include "payroll/loan_schedule.hpp"       // loan_total_repayable, instalment amounts and due dates
#include "payroll/pay_arithmetic.hpp"      // saturating money arithmetic, money and percent texts, saturating_sum
#include "payroll/payments.hpp"            // single and bulk payments, their list and deletion
#include "payroll/pay_setup_records.hpp"   // PayItem, PayItemAssignment, SalaryHistoryEntry, EmployeeDeduction, PayrollSettings
#include "payroll/payroll_entry_json.hpp"  // the entry and deduction form of results and statement snapshots
#include "payroll/payroll_frame.hpp"       // lock_payroll_writes, the payroll connection, IMMEDIATE transactions
#include "payroll/payroll_records.hpp"     // periods, entries, lines, payments, lateness rows, adjustments, computations
#include "payroll/period_writes.hpp"       // payroll_generate, insert_payroll_entries
#include "payroll/periods.hpp"             // load_payroll_period_detail, the period list, finalization
#include "payroll/preview.hpp"             // payroll_preview
#include "payroll/salary_history.hpp"      // salary_history_get, salary_history_add
#include "payroll/settings.hpp"            // load_payroll_settings, payroll_get_settings, payroll_save_settings
