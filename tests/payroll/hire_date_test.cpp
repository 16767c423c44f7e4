// Stored hire dates, from the table the interface's tests share
// (tests/fixtures/hire-dates/).
#include "payroll/hire_date.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mt::payroll {
namespace {

// Runs read_hire_date over every case of a JSON table in the source tree and checks its three
// outcomes: no date, text that could not be read, or a date that formats back to the expected ISO
// day.
const std::filesystem::path kHireDateTable =
    std::filesystem::path(MT_SOURCE_ROOT) / "tests/fixtures/hire-dates/stored-spellings.json";

nlohmann::json hire_date_cases() {
  // If the file cannot be opened the text stays empty, and parsing that throws, so the test fails
  // instead of running without cases.
  std::ifstream in(kHireDateTable);
  std::stringstream read;
  read << in.rdbuf();
  return nlohmann::json::parse(read.str());
}

TEST(HireDate, EachStoredSpellingReadsAsTheSharedTableSays) {
  const nlohmann::json cases = hire_date_cases();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    const std::optional<std::string> stored =
        c["stored"].is_null() ? std::nullopt : std::optional<std::string>(c["stored"].get<std::string>());
    const std::string reads = c["reads"];
    SCOPED_TRACE(c.dump());
    const HireDate hire = read_hire_date(stored);
    if (reads == "none") {
      EXPECT_FALSE(hire.date);
      EXPECT_FALSE(hire.unreadable);
    } else if (reads == "unreadable") {
      EXPECT_FALSE(hire.date);
      ASSERT_TRUE(hire.unreadable);
      EXPECT_FALSE(hire.unreadable->empty());
      // The reported text must be a piece of the stored value itself, not a message about it.
      EXPECT_NE(stored->find(*hire.unreadable), std::string::npos);
    } else {
      ASSERT_TRUE(hire.date);
      EXPECT_EQ(format_iso_date(*hire.date), reads);
      EXPECT_FALSE(hire.unreadable);
    }
  }
}

}  // namespace
}  // namespace mt::payroll
