// The running program with two employees, and the loan calls the loan tests
// make through it; rows are inspected by SQL after each call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_fixture.hpp"

namespace mt::testing {

class LoanProgram : public ProgramFixture {
 protected:
  LoanProgram() { sql("INSERT INTO users (uid, user_id, name) VALUES (5, '105', 'Mona'), (6, '106', 'Omar')"); }

  json create(const json& input) { return program.call("loan_create", json{{"input", input}}); }

  // The new loan's detail; fails the test on a refusal.
  json create_ok(const json& input) {
    const json reply = create(input);
    EXPECT_TRUE(reply.contains("ok")) << input.dump() << " -> " << reply.dump();
    return reply.contains("ok") ? reply["ok"] : json::object();
  }

  // A scheduled loan of `count` instalments of 10000 each, from `start`.
  std::int64_t loan_of_tens(std::int64_t count, const std::string& start = "2025-01-31") {
    const json detail = create_ok(json{{"user_id", 5}, {"principal_cents", 10000 * count},
                                       {"installments_count", count}, {"repayment_start", start}});
    return detail.value("id", std::int64_t{-1});
  }

  std::int64_t installment_id(std::int64_t loan_id, std::int64_t seq) {
    return count("SELECT id FROM loan_installments WHERE loan_id = " + std::to_string(loan_id) +
                 " AND seq = " + std::to_string(seq));
  }

  // "seq:due:amount:recovered" of each instalment, by seq.
  std::vector<std::string> schedule(std::int64_t loan_id) {
    std::vector<std::string> rows;
    auto statement = connection->prepare(
        "SELECT seq || ':' || due_date || ':' || amount_cents || ':' || recovered_cents FROM loan_installments "
        "WHERE loan_id = ?1 ORDER BY seq");
    EXPECT_TRUE(statement.ok());
    if (!statement) return rows;
    EXPECT_TRUE(statement->bind(1, loan_id).ok());
    while (true) {
      auto row = statement->step();
      if (!row || !*row) break;
      rows.push_back(statement->text(0));
    }
    return rows;
  }

  std::string status_of(std::int64_t loan_id) {
    return text("SELECT status FROM employee_loans WHERE id = " + std::to_string(loan_id));
  }
};

inline json error(const std::string& text) { return json{{"err", text}}; }

}  // namespace mt::testing
