/*
 * Looks up a finalized payroll period that covers a date and turns a hit into a refusal naming it;
 * a look-up that fails is a failure too, so callers proceed only when no period was found.
 */
#include "records/finalized_period_guard.hpp"

#include "core/db.hpp"

namespace mt {

Status ensure_not_in_finalized_period(db::Connection& connection, std::string_view date) {
  auto statement = connection.prepare(
      "SELECT name, start_date, end_date FROM payroll_periods "
      "WHERE status = 'finalized' AND start_date <= ?1 AND end_date >= ?1 LIMIT 1");
  if (!statement) return fail(std::string(kCheckFinalizedPeriodFailed) + statement.error());
  if (auto bound = statement->bind(1, date); !bound) {
    return fail(std::string(kCheckFinalizedPeriodFailed) + bound.error());
  }
  auto row = statement->step();
  if (!row) return fail(std::string(kCheckFinalizedPeriodFailed) + row.error());
  // One hit is enough to refuse, so if several periods overlap only one is named.
  if (*row) return fail(std::string(kFinalizedPeriodRefusal) + statement->text(0));
  return {};
}

}  // namespace mt
