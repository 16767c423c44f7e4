// The pay item catalogue (recurring earnings and deductions) and the items'
// assignments to employees over dates that never overlap for one employee
// and item. Every command opens its own connection and takes no payroll
// lock: a run being computed sees a change or misses it by when it reads.
#pragma once

#include <string_view>

#include "dispatch/dispatch.hpp"

namespace mt::payroll {

inline constexpr std::string_view kQueryPayItems = "Query pay items: ";
inline constexpr std::string_view kItemNameRequired = "Item name is required";
inline constexpr std::string_view kInvalidItemKind = "Invalid item kind: ";              // + the kind in quotes
inline constexpr std::string_view kInvalidItemCalcMode = "Invalid item calc_mode: ";     // + the mode in quotes
inline constexpr std::string_view kNegativeItemAmounts = "Item amounts cannot be negative";
inline constexpr std::string_view kUpdatePayItem = "Update pay item: ";
inline constexpr std::string_view kInsertPayItem = "Insert pay item: ";
inline constexpr std::string_view kFetchPayItem = "Fetch pay item: ";
inline constexpr std::string_view kPayItemNotFound = "Pay item not found";
inline constexpr std::string_view kDeletePayItemTx = "Delete pay item (tx): ";
inline constexpr std::string_view kDeletePayItemAssignments = "Delete pay item assignments: ";
inline constexpr std::string_view kDeletePayItem = "Delete pay item: ";
inline constexpr std::string_view kDeletePayItemCommit = "Delete pay item (commit): ";
inline constexpr std::string_view kDeletePayItemRollback = "Delete pay item (rollback): ";

inline constexpr std::string_view kQueryAssignments = "Query assignments: ";
inline constexpr std::string_view kInvalidEffectiveFrom = "Invalid effective_from: ";  // + the text in quotes
inline constexpr std::string_view kInvalidEffectiveTo = "Invalid effective_to: ";      // + the text in quotes
inline constexpr std::string_view kAssignmentEndsBeforeStart = "effective_to must be on or after effective_from";
inline constexpr std::string_view kNegativeOverrides = "Assignment overrides cannot be negative";
inline constexpr std::string_view kValidateAssignmentEmployee = "Validate assignment employee: ";
inline constexpr std::string_view kAssignmentEmployeeNotFound = "Assignment employee not found";
inline constexpr std::string_view kValidateAssignmentItem = "Validate assignment item: ";
inline constexpr std::string_view kAssignmentItemNotFound = "Assignment pay item not found";
inline constexpr std::string_view kCheckAssignmentOverlap = "Check assignment overlap: ";
inline constexpr std::string_view kAssignmentDatesOverlap =
    "Assignment dates overlap an existing assignment for this employee and pay item";
inline constexpr std::string_view kSaveAssignment = "Save assignment: ";
inline constexpr std::string_view kFetchAssignment = "Fetch assignment: ";
inline constexpr std::string_view kDeleteAssignment = "Delete assignment: ";
inline constexpr std::string_view kAssignmentNotFound = "Assignment not found";

// payroll_list_items, payroll_save_item, payroll_delete_item,
// payroll_list_assignments, payroll_save_assignment, payroll_delete_assignment.
void register_item_commands(CommandTable& table);

}  // namespace mt::payroll
