// Saved payroll periods through the running program, on rows written by SQL:
// three employees, a pending deduction and two loans, the calls that save
// and read periods, and a dump of every table a period write may touch.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "payroll_preview_fixture.hpp"

namespace mt::testing {

class PayrollPeriods : public PayrollPreview {
 protected:
  using PayrollPreview::PayrollPreview;

  // Employee A (uid 1) salaried 310000 with an active loan of one
  // instalment of 10000, 4000 recovered, due 2025-03-15; Employee B (uid 2)
  // hourly 6000 with one 30-minute session on 2025-03-03 and a pending 5000
  // "penalty" (deduction 1); Employee C (uid 3) deleted, with an active loan
  // already fully recovered.
  void three_employees() {
    employee(1, "Employee A", "salary", 0, 310000);
    employee(2, "Employee B", "hourly", 6000, 0);
    employee(3, "Employee C", "salary", 0, 200000);
    sql("UPDATE users SET deleted_at = '2025-01-01 00:00:00' WHERE uid = 3");
    session(2, "2025-03-03", 30);
    sql("INSERT INTO employee_deductions (id, user_id, amount_cents, original_amount_cents, reason_code) "
        "VALUES (1, 2, 5000, 5000, 'penalty')");
    sql("INSERT INTO employee_loans (id, user_id, principal_cents, installments_count, repayment_start, status) "
        "VALUES (1, 1, 10000, 1, '2025-03-15', 'active'), (2, 3, 5000, 1, '2025-01-15', 'active')");
    sql("INSERT INTO loan_installments (id, loan_id, seq, due_date, amount_cents, recovered_cents) VALUES "
        "(1, 1, 1, '2025-03-15', 10000, 4000), (2, 2, 1, '2025-01-15', 5000, 5000)");
  }

  json generate_reply(const std::string& start, const std::string& end, json adjustments = json::array(),
                      json user_ids = nullptr, json name = nullptr, json notes = nullptr) {
    return program.call("payroll_generate", json{{"startDate", start},
                                                 {"endDate", end},
                                                 {"name", std::move(name)},
                                                 {"notes", std::move(notes)},
                                                 {"adjustments", std::move(adjustments)},
                                                 {"userIds", std::move(user_ids)}});
  }

  // The detail of a generation that must succeed.
  json generate(const std::string& start, const std::string& end, json adjustments = json::array(),
                json user_ids = nullptr) {
    json reply = generate_reply(start, end, std::move(adjustments), std::move(user_ids));
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  std::string error_of(const json& reply) {
    EXPECT_TRUE(reply.contains("err")) << reply.dump();
    return reply.contains("err") ? reply["err"].get<std::string>() : "";
  }

  // Every row of the tables a period write may change, as text.
  std::string dump() {
    std::string out;
    for (const char* table : {"payroll_periods", "payroll_entries", "payroll_lines", "payroll_late_deductions",
                              "payroll_adjustments", "payroll_late_overrides", "payments", "employee_deductions",
                              "loan_installments", "employee_loans"}) {
      out += std::string(table) + ":\n";
      auto statement = connection->prepare(std::string("SELECT * FROM ") + table + " ORDER BY id");
      EXPECT_TRUE(statement.ok()) << statement.error();
      if (!statement) continue;
      while (true) {
        auto row = statement->step();
        if (!row || !*row) break;
        for (int i = 0; i < statement->column_count(); ++i) {
          out += statement->is_null(i) ? "NULL" : statement->text(i);
          out += "|";
        }
        out += "\n";
      }
    }
    return out;
  }
};

}  // namespace mt::testing
