/*
 * Answers the commands that list, save and delete pay items and their assignments to employees. A
 * command reads its arguments, if it takes some, opens the payroll database, and answers with
 * JSON, which is null after a deletion. Saves check the input, write the row and then select it
 * again, so the answer shows what the table holds. The helpers word their own failures, so the
 * commands pass those on unchanged.
 */
#include "payroll/items.hpp"

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/db_queries.hpp"
#include "core/text_encoding.hpp"
#include "payroll/failure_text.hpp"
#include "payroll/pay_setup_records.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {
namespace {

// ---- the catalogue ---------------------------------------------------------

constexpr std::string_view kSelectItems =
    "SELECT id, name, kind, calc_mode, amount_cents, rate_bp, active, created_at, updated_at FROM pay_items "
    "ORDER BY name";

// Has the same columns in the same order as the list query, because `read_pay_item_row` reads the
// rows of both. A column added to one belongs in the other too.
constexpr std::string_view kSelectItem =
    "SELECT id, name, kind, calc_mode, amount_cents, rate_bp, active, created_at, updated_at FROM pay_items "
    "WHERE id = ?1";

// The id takes ?1 here, so the values start at ?2, one place later than in the insert below.
// `created_at` is left as it was, and `datetime('now')` gives the time in UTC.
constexpr std::string_view kUpdateItem =
    "UPDATE pay_items SET name = ?2, kind = ?3, calc_mode = ?4, amount_cents = ?5, rate_bp = ?6, active = ?7, "
    "updated_at = datetime('now') WHERE id = ?1";

// The id and both timestamps are not named, so the table itself has to supply them.
constexpr std::string_view kInsertItem =
    "INSERT INTO pay_items (name, kind, calc_mode, amount_cents, rate_bp, active) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The name is stored as received; the screen trims it before sending. No
// upper bound and no check of `active`: any value other than 1 keeps the item
// out of payroll.
Status check_pay_item_input(const PayItemInput& input) {
  if (trim_unicode_white_space(input.name).empty()) return fail(std::string(kItemNameRequired));
  if (input.kind != "earning" && input.kind != "deduction") return fail(with_quoted(kInvalidItemKind, input.kind));
  const auto& mode = input.calc_mode;
  if (mode != "fixed" && mode != "per_hour" && mode != "percentage") {
    return fail(with_quoted(kInvalidItemCalcMode, mode));
  }
  // Both numbers are checked whatever the mode: a "fixed" item with a rate of -1 is refused
  // although its amount is fine. Zero passes for either.
  if (input.amount_cents < 0 || input.rate_bp < 0) return fail(std::string(kNegativeItemAmounts));
  return {};
}

// The id of the updated or inserted row. The write and the read-back that
// follows are separate statements.
Result<std::int64_t> write_pay_item(db::Connection& connection, const PayItemInput& input) {
  // The presence of an id alone chooses between update and insert. An id that matches no row is a
  // failure and does not create an item.
  if (input.id) {
    auto updated = connection.run(kUpdateItem, *input.id, input.name, input.kind, input.calc_mode,
                                  input.amount_cents, input.rate_bp, input.active);
    if (!updated) return fail(with_prefix(kUpdatePayItem, updated.error()));
    // SQLite counts the rows matched, even when the new values equal the old ones, so zero means
    // that no item has this id.
    if (*updated == 0) return fail(std::string(kPayItemNotFound));
    return *input.id;
  }
  auto inserted = connection.run(kInsertItem, input.name, input.kind, input.calc_mode, input.amount_cents,
                                 input.rate_bp, input.active);
  if (!inserted) return fail(with_prefix(kInsertPayItem, inserted.error()));
  // The rowid belongs to this connection's latest insert, so it must be read before another insert
  // runs on the same connection.
  return connection.last_insert_rowid();
}

// The input is checked before the first write. The read-back supplies the timestamps, which the
// input does not set. No transaction is opened here, so an error from the read-back does not undo
// the write.
Result<PayItem> save_pay_item(db::Connection& connection, const PayItemInput& input) {
  if (auto checked = check_pay_item_input(input); !checked) return fail(checked.error());
  auto id = write_pay_item(connection, input);
  if (!id) return fail(id.error());
  auto item = db::fetch_one_row(connection, kSelectItem, read_pay_item_row, *id);
  if (!item) return fail(with_prefix(kFetchPayItem, item.error()));
  return std::move(*item);
}

// The item and its assignments go together or not at all; an unknown id
// undoes the assignment deletion as well. Stored payroll lines keep their
// item id and description.
Status delete_pay_item(db::Connection& connection, std::int64_t item_id) {
  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kDeletePayItemTx, tx.error()));
  // Assignments go first, so that at no step does one of them name an item that is already gone.
  // Their count is not looked at, since an item without assignments may be deleted too.
  auto assignments = connection.run("DELETE FROM pay_item_assignments WHERE pay_item_id = ?1", item_id);
  if (!assignments) return fail(with_prefix(kDeletePayItemAssignments, assignments.error()));
  auto items = connection.run("DELETE FROM pay_items WHERE id = ?1", item_id);
  if (!items) return fail(with_prefix(kDeletePayItem, items.error()));
  if (*items == 0) {
    // The rollback is called explicitly so that its own failure is reported in place of "not
    // found": the caller then learns that the undoing went wrong.
    if (auto undone = tx->rollback(); !undone) return fail(with_prefix(kDeletePayItemRollback, undone.error()));
    return fail(std::string(kPayItemNotFound));
  }
  // Success is reported after the commit and not before, because the commit itself can fail.
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kDeletePayItemCommit, committed.error()));
  return {};
}

// ---- assignments -----------------------------------------------------------

constexpr std::string_view kSelectAssignments =
    "SELECT a.id, a.user_id, a.pay_item_id, a.amount_cents, a.rate_bp, a.effective_from, a.effective_to, "
    "i.name AS item_name FROM pay_item_assignments a JOIN pay_items i ON i.id = a.pay_item_id "
    "ORDER BY i.name, a.user_id";

// The three values compared are the conflict key of the upsert below, so at most one row matches.
constexpr std::string_view kSelectAssignment =
    "SELECT a.id, a.user_id, a.pay_item_id, a.amount_cents, a.rate_bp, a.effective_from, a.effective_to, "
    "i.name AS item_name FROM pay_item_assignments a JOIN pay_items i ON i.id = a.pay_item_id "
    "WHERE a.user_id = ?1 AND a.pay_item_id = ?2 AND a.effective_from = ?3";

// An assignment's `user_id` holds the employee's `uid` from the users table. An employee marked as
// deleted counts as zero.
constexpr std::string_view kCountLiveEmployee = "SELECT COUNT(*) FROM users WHERE uid = ?1 AND deleted_at IS NULL";
// `active` is not looked at, so an inactive item can still be assigned.
constexpr std::string_view kCountItem = "SELECT COUNT(*) FROM pay_items WHERE id = ?1";

// The row starting on the same day is left out: the save replaces it. An
// open end counts as 9999-12-31, both ends inclusive, dates compared as texts.
constexpr std::string_view kCountOverlaps =
    "SELECT COUNT(*) FROM pay_item_assignments WHERE user_id = ?1 AND pay_item_id = ?2 AND effective_from <> ?3 "
    "AND effective_from <= COALESCE(?4, '9999-12-31') AND COALESCE(effective_to, '9999-12-31') >= ?3";

// SQLite accepts this conflict clause only with a unique key over exactly these three columns. On
// a conflict the stored row keeps its id, and `excluded` stands for the values that were offered.
constexpr std::string_view kUpsertAssignment =
    "INSERT INTO pay_item_assignments (user_id, pay_item_id, amount_cents, rate_bp, effective_from, effective_to) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(user_id, pay_item_id, effective_from) DO UPDATE SET "
    "amount_cents = excluded.amount_cents, rate_bp = excluded.rate_bp, effective_to = excluded.effective_to";

// Checks what can be judged without the database. The parsed dates serve these checks alone; the
// texts as received are what the overlap query compares and the table stores.
Status check_assignment_values(const PayItemAssignmentInput& input) {
  const auto from = parse_iso_date(input.effective_from);
  if (!from) return fail(with_quoted(kInvalidEffectiveFrom, input.effective_from));
  if (input.effective_to) {
    const auto to = parse_iso_date(*input.effective_to);
    if (!to) return fail(with_quoted(kInvalidEffectiveTo, *input.effective_to));
    // An end equal to the start is allowed and makes an assignment of one day.
    if (*to < *from) return fail(std::string(kAssignmentEndsBeforeStart));
  }
  // A missing amount or rate passes and is stored as null; zero passes as well.
  const bool negative_amount = input.amount_cents && *input.amount_cents < 0;
  const bool negative_rate = input.rate_bp && *input.rate_bp < 0;
  if (negative_amount || negative_rate) return fail(std::string(kNegativeOverrides));
  return {};
}

// Two saves at the same moment can both pass the overlap count (no lock is
// taken); the unique key still keeps one row per start date.
Status check_assignment_against_table(db::Connection& connection, const PayItemAssignmentInput& input) {
  // Employee and item are looked up before the overlap, because an unknown id would simply give an
  // overlap count of zero.
  auto employees = db::count_rows(connection, kCountLiveEmployee, input.user_id);
  if (!employees) return fail(with_prefix(kValidateAssignmentEmployee, employees.error()));
  if (*employees != 1) return fail(std::string(kAssignmentEmployeeNotFound));
  auto items = db::count_rows(connection, kCountItem, input.pay_item_id);
  if (!items) return fail(with_prefix(kValidateAssignmentItem, items.error()));
  if (*items != 1) return fail(std::string(kAssignmentItemNotFound));
  // With a stored row from 2025-01-01 to 2025-03-31, a new start of 2025-03-31 counts one overlap,
  // since the last day is included, and 2025-04-01 counts none. A stored row without an end blocks
  // every later start until it is given one. Closing it with its own start date is not blocked by
  // the row itself.
  auto overlaps = db::count_rows(connection, kCountOverlaps, input.user_id, input.pay_item_id, input.effective_from,
                             input.effective_to);
  if (!overlaps) return fail(with_prefix(kCheckAssignmentOverlap, overlaps.error()));
  if (*overlaps > 0) return fail(std::string(kAssignmentDatesOverlap));
  return {};
}

// A row with the same employee, item and start date is edited in place: its
// amount, rate and end take the received values, null included.
Result<PayItemAssignment> save_assignment(db::Connection& connection, const PayItemAssignmentInput& input) {
  // The values come first because the overlap query compares dates as texts, which follows the
  // order of days only when both are written as ISO dates.
  if (auto checked = check_assignment_values(input); !checked) return fail(checked.error());
  if (auto checked = check_assignment_against_table(connection, input); !checked) return fail(checked.error());
  auto saved = connection.run(kUpsertAssignment, input.user_id, input.pay_item_id, input.amount_cents, input.rate_bp,
                              input.effective_from, input.effective_to);
  if (!saved) return fail(with_prefix(kSaveAssignment, saved.error()));
  // The row is found by its key and not by the last inserted rowid, which SQLite leaves unchanged
  // when the upsert edits an existing row.
  auto assignment = db::fetch_one_row(connection, kSelectAssignment, read_pay_item_assignment_row, input.user_id,
                                  input.pay_item_id, input.effective_from);
  if (!assignment) return fail(with_prefix(kFetchAssignment, assignment.error()));
  return std::move(*assignment);
}

// One statement does the whole work, so no transaction is needed. Deleting the same id a second
// time fails as not found.
Status delete_assignment(db::Connection& connection, std::int64_t assignment_id) {
  auto deleted = connection.run("DELETE FROM pay_item_assignments WHERE id = ?1", assignment_id);
  if (!deleted) return fail(with_prefix(kDeleteAssignment, deleted.error()));
  if (*deleted == 0) return fail(std::string(kAssignmentNotFound));
  return {};
}

}  // namespace

// The handlers capture nothing and each call opens its own connection, so calls share no state
// here except the database.
void register_item_commands(CommandTable& table) {
  table.add("payroll_list_items", [](CommandContext& call) -> CommandResult {
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto items = db::fetch_all_rows(*connection, kSelectItems, read_pay_item_row);
    if (!items) return fail(with_prefix(kQueryPayItems, items.error()));
    return list_json(*items);
  });

  // The input is read before the database is opened, so a malformed record fails without touching
  // it.
  table.add("payroll_save_item", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_pay_item_input);
    if (!input) return fail(input.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto item = save_pay_item(*connection, *input);
    if (!item) return fail(item.error());
    return json(*item);
  });

  // "itemId" is the key the caller sends, so renaming it here breaks the command for its callers.
  // An unknown id is answered with a failure, not with null.
  table.add("payroll_delete_item", [](CommandContext& call) -> CommandResult {
    auto item_id = call.required<std::int64_t>("itemId");
    if (!item_id) return fail(item_id.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    if (auto deleted = delete_pay_item(*connection, *item_id); !deleted) return fail(deleted.error());
    return json(nullptr);
  });

  // Assignments of a deleted item's id that are still stored are left out.
  table.add("payroll_list_assignments", [](CommandContext& call) -> CommandResult {
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto assignments = db::fetch_all_rows(*connection, kSelectAssignments, read_pay_item_assignment_row);
    if (!assignments) return fail(with_prefix(kQueryAssignments, assignments.error()));
    return list_json(*assignments);
  });

  // Rows are matched by employee, item and start date, not by id. Sending a changed start date
  // therefore adds a second row beside the old one, or is refused when the two overlap. To move a
  // start, the old assignment has to be deleted as well.
  table.add("payroll_save_assignment", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_pay_item_assignment_input);
    if (!input) return fail(input.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto assignment = save_assignment(*connection, *input);
    if (!assignment) return fail(assignment.error());
    return json(*assignment);
  });

  // Takes the assignment's own id, unlike saving, which goes by the three key values. The item and
  // the employee are left as they are.
  table.add("payroll_delete_assignment", [](CommandContext& call) -> CommandResult {
    auto assignment_id = call.required<std::int64_t>("assignmentId");
    if (!assignment_id) return fail(assignment_id.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    if (auto deleted = delete_assignment(*connection, *assignment_id); !deleted) return fail(deleted.error());
    return json(nullptr);
  });
}

}  // namespace mt::payroll
