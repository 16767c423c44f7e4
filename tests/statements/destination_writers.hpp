// The commands that write a file the user chose, as the tests of chosen
// destinations drive them through the real program: the reply each gives for
// a refused destination and the arguments that send a file to a path.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/db.hpp"
#include "statement_fixtures.hpp"
#include "statements/statement_snapshot.hpp"
#include "support/mt_invoke.hpp"

namespace mt::testing {

inline constexpr const char* kProgramData = "This folder holds the program's own data; choose another folder";
inline constexpr const char* kNotAFile = "The destination is not a regular file; choose another";

struct DestinationWriter {
  const char* command;
  // The reply's error for a refusal with `text`.
  std::function<std::string(const std::string& text)> refusal;
  std::function<json(const std::string& path)> args;
};

// The delivery "d1" whatsapp_export_statement writes.
inline void plant_statement_delivery(db::Connection& connection) {
  auto planted = connection.run(
      "INSERT INTO payroll_whatsapp_deliveries (id, user_id, phone, snapshot) VALUES ('d1', 7, '+201001234567', ?1)",
      statements::write_statement_json(statements::testing::full_statement("en")));
  EXPECT_TRUE(planted.ok()) << planted.error();
}

inline std::vector<DestinationWriter> destination_writers() {
  return {
      {"export_xlsx", [](const std::string& text) { return text; },
       [](const std::string& path) {
         return json{{"path", path}, {"sheet", "S"}, {"title", "T"}, {"headers", {"a"}}, {"rows", json::array()}};
       }},
      {"export_diagnostics", [](const std::string& text) { return "Write diagnostics: " + text; },
       [](const std::string& path) { return json{{"destPath", path}}; }},
      {"backup_db", [](const std::string& text) { return "Backup destination: " + text; },
       [](const std::string& path) { return json{{"destPath", path}}; }},
      {"whatsapp_export_statement", [](const std::string&) { return std::string("pdf_save"); },
       [](const std::string& path) { return json{{"deliveryId", "d1"}, {"path", path}}; }},
  };
}

}  // namespace mt::testing
