// Prepares statement batches for 500 employees over one month of the payroll
// data of support/payroll_data.hpp, with loans that have recoveries and
// phones in mixed forms, and reports how long preparation holds the payroll
// write lock: prepare_statement_batch takes it right after the locale check
// and keeps it until it returns. Beside it, the payroll computation alone.
// A preview builds new rows each round (the batches differ only in ids); a
// stored period meets its rows again after the first round, as a refresh.
#include <cstdio>
#include <string>

#include "payroll/payroll.hpp"
#include "statements/payroll_statements.hpp"
#include "support/payroll_data.hpp"
#include "support/side_by_side.hpp"
#include "support/temp_dir.hpp"

namespace {

using mt::bench::check;
using mt::bench::date_text;

constexpr mt::bench::Scenario kMonth{"500 employees, one month", 500, "2025-03-01", 31};

// Every employee a phone, one in seven written in the local form; every
// loan a manual recovery and a second, closed loan.
void add_statement_data(mt::db::Connection& db) {
  check(db.exec("BEGIN"), "begin");
  check(db.exec("UPDATE users SET phone = CASE WHEN uid % 7 = 0 THEN '0100' || printf('%07d', uid) "
                "ELSE '+20 100 ' || printf('%07d', uid) END"),
        "phones");
  check(db.exec("INSERT INTO loan_recoveries (loan_id, source, amount_cents, note) "
                "SELECT id, 'manual', 1000, 'cash at desk' FROM employee_loans"),
        "recoveries");
  check(db.exec("INSERT INTO employee_loans (id, user_id, principal_cents, installments_count, repayment_start, status) "
                "SELECT id + 100000, user_id, 30000, 1, '2024-06-01', 'closed' FROM employee_loans"),
        "closed loans");
  check(db.exec("INSERT INTO loan_installments (loan_id, seq, due_date, amount_cents, recovered_cents) "
                "SELECT id, 1, '2024-06-01', 30000, 30000 FROM employee_loans WHERE id > 100000"),
        "closed installments");
  check(db.exec("COMMIT"), "commit");
}

void report(const char* what, const mt::bench::Medians& medians, std::size_t recipients) {
  std::printf("%s: %zu recipients\n", what, recipients);
  std::printf("  payroll lock held    %9.1f ms per batch (cpu %.1f ms)\n", medians.path.wall_ms, medians.path.cpu_ms);
  std::printf("  payroll alone        %9.1f ms per run (cpu %.1f ms)\n", medians.reference.wall_ms,
              medians.reference.cpu_ms);
}

}  // namespace

int main() {
  mt::testing::TempDir temp;
  auto opened = mt::db::Connection::open(temp / "statements.db", mt::db::OpenMode::Create);
  check(opened, "open");
  mt::db::Connection& db = *opened;
  mt::bench::fill(db, kMonth);
  add_statement_data(db);
  const std::string start = kMonth.start;
  const std::string end = date_text(*mt::parse_iso_date(kMonth.start), kMonth.days - 1);
  const mt::statements::WhatsAppConfig config;  // by hand, region EG

  mt::statements::PayrollSource preview;
  preview.kind = mt::statements::PayrollSource::Kind::Preview;
  preview.start_date = start;
  preview.end_date = end;
  std::size_t recipients = 0;
  auto medians = mt::bench::side_by_side(
      5, [] {},
      [&] {
        auto batch = mt::statements::prepare_statement_batch(preview, db, "en", config);
        check(batch, "prepare preview");
        recipients = batch->recipients.size();
      },
      [&] { check(mt::payroll::compute_payroll(db, start, end, {}, std::nullopt), "compute_payroll"); });
  report("Preview, 500 employees, one month", medians, recipients);

  mt::payroll::GenerateRequest request;
  request.start = start;
  request.end = end;
  auto period = mt::payroll::generate_payroll_period(db, request);
  check(period, "generate");
  mt::statements::PayrollSource stored;
  stored.kind = mt::statements::PayrollSource::Kind::Period;
  stored.period_id = period->period.id;
  medians = mt::bench::side_by_side(
      5, [] {},
      [&] {
        auto batch = mt::statements::prepare_statement_batch(stored, db, "ar", config);
        check(batch, "prepare period");
        recipients = batch->recipients.size();
      },
      [&] { check(mt::payroll::load_payroll_period_detail(db, stored.period_id), "load period"); });
  report("Stored period, 500 employees, one month", medians, recipients);
  return 0;
}
