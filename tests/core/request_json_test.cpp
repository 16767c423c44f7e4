/*
 * Checks the parsing of request text under bounds on size, nesting and number of keys. The plain
 * form keeps the last value of a repeated key, the noting form also reports the first repeat, and
 * the strict form turns that repeat into an error. The remaining tests fix the texts that tell a
 * caller which argument was refused.
 */
#include "core/request_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

namespace mt {
namespace {

// Builds the text in a loop, so the depth costs no recursion here: two levels of '{' give
// {"a":{"a":1}}.
std::string nested(std::size_t levels, char open, char close, const std::string& inner = "1") {
  std::string text;
  for (std::size_t k = 0; k < levels; ++k) text += open == '{' ? "{\"a\":" : "[";
  text += inner;
  for (std::size_t k = 0; k < levels; ++k) text += close;
  return text;
}

// The keys are numbered and so all differ: two keys give {"k0":0,"k1":0}.
std::string object_with_keys(std::size_t keys) {
  std::string text = "{";
  for (std::size_t k = 0; k < keys; ++k) text += (k ? ",\"k" : "\"k") + std::to_string(k) + "\":0";
  return text + "}";
}

std::string objects_with_keys(std::size_t objects, std::size_t keys) {
  std::string text = "[";
  for (std::size_t k = 0; k < objects; ++k) text += (k ? "," : "") + object_with_keys(keys);
  return text + "]";
}

TEST(RequestJson, ReadsWithinTheBoundsAndRefusesPastThem) {
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;  // empty: accepted
  };
  // Bounds are tested on both sides. 200 objects of 1000 keys make exactly 200000 and pass; with
  // 1001 keys each they make 200200, which only the total can refuse, as each object stays under
  // 1024.
  const Case cases[] = {
      {"plain arguments", R"({"destPath":"/tmp/b.enc","values":[1,"a",null,{"x":[2]}]})", ""},
      {"64 levels", nested(64, '[', ']'), ""},
      {"65 levels", nested(65, '[', ']'), "nesting deeper than 64 levels"},
      {"50 000 arrays", nested(50000, '[', ']'), "nesting deeper than 64 levels"},
      {"50 000 objects", nested(50000, '{', '}'), "nesting deeper than 64 levels"},
      {"1 024 keys", object_with_keys(1024), ""},
      {"100 000 keys in one object", object_with_keys(100000), "an object with more than 1024 keys"},
      {"200 000 keys over many objects", objects_with_keys(200, 1000), ""},
      {"more keys over many objects", objects_with_keys(200, 1001), "more than 200000 keys"},
      {"not JSON", "{\"a\":", std::string(kRequestNotJson)},
  };
  for (const auto& c : cases) {
    auto parsed = parse_request_json(c.text);
    if (c.refusal.empty()) {
      ASSERT_TRUE(parsed) << c.what << ": " << parsed.error();
      // The accepted value must equal what the library's own parser makes of the same text.
      EXPECT_EQ(parsed->dump(), json::parse(c.text).dump()) << c.what;
    } else {
      ASSERT_FALSE(parsed) << c.what;
      EXPECT_EQ(parsed.error(), c.refusal) << c.what;
    }
  }
}

TEST(RequestJson, RefusesATextOverTheSizeLimit) {
  RequestLimits limits;
  // The first text is exactly 16 bytes long, quotes and braces included; the second has one digit
  // more.
  limits.max_bytes = 16;
  EXPECT_TRUE(parse_request_json(R"({"a":"01234567"})", limits));
  auto refused = parse_request_json(R"({"a":"012345678"})", limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "larger than 16 bytes");
}

TEST(RequestJson, TheStrictFormRefusesAKeyGivenTwiceAndSaysWhere) {
  struct Case {
    const char* text;
    std::optional<DuplicateKey> duplicate;
  };
  // The path lists the keys that lead to the object with the repeat, outermost first. An array
  // adds no step, so a repeat inside an element of adjustments is reported under adjustments
  // alone. In the fourth case c repeats before the second a is reached, so c is the one reported.
  const Case cases[] = {
      {R"({"userId":1,"userId":2})", DuplicateKey{{}, "userId"}},
      {R"({"input":{"reason":"a","note":"","reason":"b"}})", DuplicateKey{{"input"}, "reason"}},
      {R"({"adjustments":[{"id":0},{"id":0,"label":"","id":1}]})", DuplicateKey{{"adjustments"}, "id"}},
      {R"({"a":{"b":{"c":1,"c":1}},"a":2})", DuplicateKey{{"a", "b"}, "c"}},  // the first one met
      {R"([{"k":1},{"k":2},{"k":{"k":3}}])", std::nullopt},                  // the same key in other objects
      {R"({"k":1,"K":2,"k ":3})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto noted = parse_request_json_noting_duplicates(c.text);
    ASSERT_TRUE(noted) << c.text << ": " << noted.error();
    EXPECT_EQ(noted->duplicate, c.duplicate) << c.text;
    auto strict = parse_strict_json(c.text);
    // The strict form fails exactly when the noting form has found a duplicate.
    EXPECT_EQ(strict.ok(), !c.duplicate) << c.text;
    if (c.duplicate) {
      EXPECT_EQ(strict.error(), "duplicate field `" + c.duplicate->key + "`");
    }
    EXPECT_TRUE(parse_request_json(c.text)) << c.text;  // the plain form of plug-in calls takes the last
  }
  EXPECT_EQ(parse_request_json(R"({"a":1,"a":2})")->dump(), R"({"a":2})");
  // The bounds still hold in the strict form.
  EXPECT_EQ(parse_strict_json(nested(65, '[', ']')).error(), "nesting deeper than 64 levels");
  EXPECT_EQ(parse_strict_json("{\"a\":").error(), std::string(kRequestNotJson));
}

// A repeat at the top level names the repeated key itself as the argument. A deeper one names the
// first step of its path, so input is given and x is dropped.
TEST(RequestJson, ADuplicateNamesTheArgumentItLiesUnder) {
  EXPECT_EQ(duplicate_args_text("salary_history_get", DuplicateKey{{}, "userId"}),
            "invalid args `userId` for command `salary_history_get`: duplicate field `userId`");
  EXPECT_EQ(duplicate_args_text("create_leave_request", DuplicateKey{{"input", "x"}, "reason"}),
            "invalid args `input` for command `create_leave_request`: duplicate field `reason`");
}

// A broken bound belongs to no single argument, so the text names args as a whole.
TEST(RequestJson, TheRefusalReadsAsTheDispatchersInvalidArguments) {
  EXPECT_EQ(invalid_request_args_text("backup_db", "nesting deeper than 64 levels"),
            "invalid args `args` for command `backup_db`: nesting deeper than 64 levels");
}

}  // namespace
}  // namespace mt
