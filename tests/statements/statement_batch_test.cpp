// The stored batch and the source argument as texts: the batch's exact
// compact form, the reading rules later readers rely on (defaults, optional
// fields, refusals), and the source variants.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "statements/payroll_statements.hpp"

namespace mt::statements {
namespace {

// Pins the stored text of a batch and the rules for reading a batch or a payroll source back from
// JSON. The first test writes the batch built here, compares the text byte for byte and reads it
// again. The later tests give hand-written JSON to the two readers and check defaults, variants
// and refusals. Refusals are matched on part of the message, so a reader may put context around
// the cause.
Batch sample() {
  Batch batch;
  batch.id = "0b1c2d3e-4f50-4a61-8b72-93a4b5c6d7e8";
  batch.currency = "EGP";
  // The expected text below repeats this expression, so the two must change together.
  batch.connection = std::string(64, 'a');
  batch.sender = "";
  batch.recipients.push_back({7, "Sara \x01/\xd8\xb3", "+201001234567", "ready", std::string(64, 'b'), std::nullopt,
                              250000, false});
  // The unset optional fields show that an absent value is written as null, with its key kept.
  batch.recipients.push_back({8, "Omar", "", "missing_calculation", std::nullopt, std::nullopt, std::nullopt, false});
  return batch;
}

TEST(StatementBatch, TheStoredTextIsCompactInDeclaredOrderAndReadsBack) {
  const std::string text = write_batch_json(sample());
  // Comparing whole strings fixes the key order and the absence of spaces as well as the values.
  EXPECT_EQ(text, "{\"id\":\"0b1c2d3e-4f50-4a61-8b72-93a4b5c6d7e8\",\"currency\":\"EGP\",\"connection\":\"" +
                      std::string(64, 'a') +
                      "\",\"sender\":\"\",\"recipients\":[{\"user_id\":7,\"name\":\"Sara \\u0001/\xd8\xb3\","
                      "\"phone\":\"+201001234567\",\"status\":\"ready\",\"delivery_id\":\"" +
                      std::string(64, 'b') +
                      "\",\"error_code\":null,\"net_cents\":250000,\"consented\":false},{\"user_id\":8,"
                      "\"name\":\"Omar\",\"phone\":\"\",\"status\":\"missing_calculation\",\"delivery_id\":null,"
                      "\"error_code\":null,\"net_cents\":null,\"consented\":false}]}");
  auto read = read_batch_json(text);
  ASSERT_TRUE(read) << read.error();
  // Equality after reading also proves that the escaped control byte and the nulls come back as
  // they were.
  EXPECT_EQ(*read, sample());
}

TEST(StatementBatch, ReadingRules) {
  struct Case {
    const char* what;
    const char* text;
    const char* failure;  // "" when it reads
  };
  // The first entry is read again after the loop for its defaults, so it must stay first.
  const Case cases[] = {
      {"sender and optional recipient fields left out",
       R"({"id":"b","currency":"EGP","connection":"c","recipients":[{"user_id":1,"name":"n","phone":"p","status":"ready"}]})",
       ""},
      {"unknown keys", R"({"id":"b","currency":"EGP","connection":"c","recipients":[],"extra":1})", ""},
      {"no connection", R"({"id":"b","currency":"EGP","recipients":[]})", "missing field `connection`"},
      {"no recipients", R"({"id":"b","currency":"EGP","connection":"c"})", "missing field `recipients`"},
      {"recipient without status",
       R"({"id":"b","currency":"EGP","connection":"c","recipients":[{"user_id":1,"name":"n","phone":"p"}]})",
       "recipients[0]: missing field `status`"},
      {"a key given twice", R"({"id":"b","id":"c","currency":"EGP","connection":"c","recipients":[]})",
       "duplicate field `id`"},
      {"not JSON", "{", "not JSON"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.what);
    auto read = read_batch_json(one.text);
    // An empty failure text means that the batch has to read; otherwise the text must occur
    // somewhere in the error.
    if (std::string(one.failure).empty()) {
      ASSERT_TRUE(read) << read.error();
    } else {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(one.failure), std::string::npos) << read.error();
    }
  }
  auto defaults = read_batch_json(cases[0].text);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->sender, "");
  const Recipient& recipient = defaults->recipients.at(0);
  // The test is for presence, not value: a net_cents of 0 would count as set and fail here.
  EXPECT_FALSE(recipient.delivery_id || recipient.error_code || recipient.net_cents);
  EXPECT_FALSE(recipient.consented);
}

TEST(StatementBatch, SourceVariants) {
  // The start_date is a number, which a period source ignores: keys that belong to the other
  // variant are not judged.
  auto period = read_payroll_source(json::parse(R"({"kind":"period","period_id":12,"start_date":7})"));
  ASSERT_TRUE(period) << period.error();
  EXPECT_EQ(period->kind, PayrollSource::Kind::Period);
  EXPECT_EQ(period->period_id, 12);

  // The two raw literals join into one JSON text. The user ids are given as 3, 1 and must keep
  // that order.
  auto preview = read_payroll_source(json::parse(
      R"({"kind":"preview","start_date":"2025-03-01","end_date":"2025-03-31","user_ids":[3,1],"adjustments":[)"
      R"({"id":0,"period_id":0,"user_id":3,"label":"Bonus","kind":"earning","calc_mode":"fixed","amount_cents":500,"rate_bp":0}]})"));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->kind, PayrollSource::Kind::Preview);
  EXPECT_EQ(preview->start_date, "2025-03-01");
  EXPECT_EQ(preview->user_ids, (std::vector<std::int64_t>{3, 1}));
  ASSERT_EQ(preview->adjustments.size(), 1u);
  EXPECT_EQ(preview->adjustments[0].label, "Bonus");

  // A null user_ids reads as no list at all. The dates "a" and "b" pass too, so this reader does
  // not check their form.
  auto everyone = read_payroll_source(
      json::parse(R"({"kind":"preview","start_date":"a","end_date":"b","adjustments":[],"user_ids":null})"));
  ASSERT_TRUE(everyone) << everyone.error();
  EXPECT_FALSE(everyone->user_ids);

  // The kind is case-sensitive, so "Period" is unknown. Unlike user_ids, adjustments may not be
  // null, and a fractional user id is refused rather than rounded.
  for (const auto& [text, cause] : std::vector<std::pair<const char*, const char*>>{
           {R"({"period_id":1})", "missing field `kind`"},
           {R"({"kind":"Period","period_id":1})", "unknown variant `Period`, expected one of `preview`, `period`"},
           {R"({"kind":"preview","start_date":"a","end_date":"b","adjustments":null})", "invalid type: null"},
           {R"({"kind":"preview","start_date":"a","end_date":"b","adjustments":[],"user_ids":[1.5]})",
            "invalid type"},
       }) {
    auto read = read_payroll_source(json::parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().find(cause), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace mt::statements
