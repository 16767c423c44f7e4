/*
 * Builds its queries on one shared SQL fragment, so the embeddable condition, the refusal and the
 * lists agree on which periods count as finalized. The condition and the refusal also share the
 * date test of `covering`; the two list functions share read_periods.
 */
#include "core/finalized_period_guard.hpp"

#include "core/db.hpp"

namespace mt {
namespace {

// Ends inside a WHERE clause, so text added to it must go on with AND, ORDER BY or LIMIT.
constexpr std::string_view kFinalizedPeriods = "FROM payroll_periods p WHERE p.status = 'finalized'";

// The expression is pasted in twice as SQL, so it must be a column or a numbered parameter, not a
// date value. "?1" gives "p.start_date <= ?1 AND ?1 <= p.end_date" with one bound value, where a
// bare "?" would ask for two.
std::string covering(std::string_view date) {
  std::string condition = " AND p.start_date <= ";
  condition += date;
  condition += " AND ";
  condition += date;
  condition += " <= p.end_date";
  return condition;
}

template <class... Args>
Result<std::vector<FinalizedPeriod>> read_periods(db::Connection& connection, const std::string& sql,
                                                  const Args&... args) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(args...); !bound) return fail(bound.error());
  std::vector<FinalizedPeriod> periods;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(row.error());
    if (!*row) return periods;
    // The query must select name, start date and end date in this order.
    periods.push_back({statement->text(0), statement->text(1), statement->text(2)});
  }
}

// Periods made on the Payroll page carry no name; they are named by their
// stored dates, which the interface formats for the reader.
std::string period_label(std::string name, std::string_view start_date, std::string_view end_date) {
  // A name of nothing but white space counts as none: "  " from 2025-01-01 to 2025-01-31 becomes
  // "2025-01-01 → 2025-01-31". Other names are returned untrimmed.
  if (name.find_first_not_of(" \t\r\n") != std::string::npos) return name;
  std::string label(start_date);
  label += kPeriodDatesJoin;
  label += end_date;
  return label;
}

}  // namespace

std::string in_finalized_period_sql(std::string_view date_expression) {
  return "EXISTS (SELECT 1 " + std::string(kFinalizedPeriods) + covering(date_expression) + ")";
}

Status ensure_not_in_finalized_period(db::Connection& connection, std::string_view date) {
  auto statement = connection.prepare("SELECT p.name, p.start_date, p.end_date " + std::string(kFinalizedPeriods) +
                                      covering("?1") + " LIMIT 1");
  if (!statement) return fail(std::string(kCheckFinalizedPeriodFailed) + statement.error());
  if (auto bound = statement->bind(1, date); !bound) {
    return fail(std::string(kCheckFinalizedPeriodFailed) + bound.error());
  }
  auto row = statement->step();
  // A failed look-up is an error as well, so a caller does not mistake it for leave to change the
  // date.
  if (!row) return fail(std::string(kCheckFinalizedPeriodFailed) + row.error());
  if (*row) return fail(std::string(kFinalizedPeriodRefusal) + period_label(statement->text(0), statement->text(1), statement->text(2)));
  return {};
}

Result<std::vector<FinalizedPeriod>> finalized_periods_overlapping(db::Connection& connection, std::string_view from,
                                                                   std::string_view to) {
  // Two ranges share a day when each starts no later than the other ends: 2025-01-31 to 2025-02-10
  // meets a period ending on 2025-01-31. The numbers bind `from` to ?1 and `to` to ?2, although ?2
  // comes first in the text.
  return read_periods(connection,
                      "SELECT p.name, p.start_date, p.end_date " + std::string(kFinalizedPeriods) +
                          " AND p.start_date <= ?2 AND p.end_date >= ?1 ORDER BY p.start_date",
                      from, to);
}

Result<std::vector<FinalizedPeriod>> all_finalized_periods(db::Connection& connection) {
  // Without ORDER BY the order of the periods is unspecified.
  return read_periods(connection, "SELECT p.name, p.start_date, p.end_date " + std::string(kFinalizedPeriods));
}

}  // namespace mt
