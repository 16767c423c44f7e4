// Bringing soft-deleted punches of one employee back, all or none, without an
// audit entry of its own.
#include "core/finalized_period_guard.hpp"
#include "records/attendance_corrections.hpp"
#include "records/correction_steps.hpp"

namespace mt {
namespace {

using namespace corrections;

constexpr std::string_view kBeginRestore = "Begin attendance restore: ";
constexpr std::string_view kReadDeleted = "Read deleted attendance punch: ";
constexpr std::string_view kRestorePunch = "Restore attendance punch: ";
constexpr std::string_view kCommitRestore = "Commit attendance restore: ";

// Reads each punch before the first write and tells two refusals apart: an id with no row is
// stale, while a row that belongs to another employee or is live again is no longer deleted.
Status check_deleted_punches(db::Connection& connection, const RestoreDeletedPunchesInput& input) {
  for (auto id : input.ids) {
    auto read = prepare_bound(connection, kReadDeleted, "SELECT user_id, deleted_at FROM attendance WHERE id = ?1", id);
    if (!read) return fail(read.error());
    auto found = next_row(*read, kReadDeleted);
    if (!found) return fail(found.error());
    if (!*found) return fail(stale_record(id));
    if (read->text(0) != input.user_id || read->is_null(1)) return fail(no_longer_deleted(id));
  }
  return {};
}

}  // namespace

Result<std::int64_t> restore_deleted_attendance(db::Connection& connection, const RestoreDeletedPunchesInput& input) {
  // With no ids the answer is 0 before a transaction is opened, so the work date is not checked
  // either.
  if (input.ids.empty()) return std::int64_t{0};
  auto transaction = begin(connection, kBeginRestore);
  if (!transaction) return fail(transaction.error());
  if (auto ok = check_work_date(input.work_date); !ok) return fail(ok.error());
  // Each punch's own date is left to the database's update trigger.
  if (auto ok = ensure_not_in_finalized_period(connection, input.work_date); !ok) return fail(ok.error());
  if (auto ok = check_deleted_punches(connection, input); !ok) return fail(ok.error());
  for (auto id : input.ids) {
    // The WHERE repeats the conditions of the check, which also catches a repeated id: ids {7, 7}
    // pass the check twice, but the second UPDATE finds punch 7 live, changes 0 rows and fails the
    // restore.
    auto changed = run_step(connection, kRestorePunch,
                            "UPDATE attendance SET deleted_at = NULL WHERE id = ?1 AND user_id = ?2 "
                            "AND deleted_at IS NOT NULL",
                            id, input.user_id);
    if (!changed) return fail(changed.error());
    if (*changed != 1) return fail(no_longer_deleted(id));
  }
  if (auto ok = transaction->commit(); !ok) return fail(with_prefix(kCommitRestore, ok.error()));
  // Each UPDATE changed exactly one row, so the number of ids is the number of punches brought
  // back.
  return static_cast<std::int64_t>(input.ids.size());
}
}  // namespace mt
