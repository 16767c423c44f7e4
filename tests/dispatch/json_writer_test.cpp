/*
 * Replays json values into a JsonWriter and compares the text it hands back with what
 * compact_json_text gives for the same value, byte for byte. A recursive helper turns a value into
 * writer calls, so nested arrays and objects reach the writer as begin, item and end tokens. The
 * remaining tests cover a JsonKey used in place of plain text, and a writer used again after
 * take().
 */
#include "dispatch/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "dispatch/json_text.hpp"

namespace mt {
namespace {

// Writes a value token by token, as a command writing its reply would.
void write(JsonWriter& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      out.begin_object();
      for (const auto& [key, member] : value.items()) {
        out.key(key);
        write(out, member);
      }
      out.end_object();
      return;
    case json::value_t::array:
      out.begin_array();
      for (const auto& item : value) write(out, item);
      out.end_array();
      return;
    case json::value_t::string:
      out.text(value.get_ref<const std::string&>());
      return;
    case json::value_t::boolean:
      out.boolean(value.get<bool>());
      return;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      // Unsigned values pass through int64 as well, so a case must stay at or below the int64
      // maximum to be replayed unchanged.
      out.number(value.get<std::int64_t>());
      return;
    case json::value_t::number_float:
      out.number(value.get<double>());
      return;
    default:
      out.null();
  }
}

TEST(JsonWriter, WritesTheSameBytesAsTheValueDumped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A braced list whose items are all pairs led by a string becomes an object, any other list an
  // array. The explicit length 7 keeps the text after the embedded NUL.
  const json cases[] = {
      json::array(),
      json::object(),
      json{{"a", json::array()}, {"b", json::object()}, {"c", nullptr}},
      json{"plain", "quote \" and backslash \\", "tab\tline\nreturn\r", std::string("nul\0end", 7), "\x01\x1f\x7f"},
      json{"é ü ملخص 日本", "\xff cut", "a\xc3", "\xed\xa0\x80 surrogate", "\xf0\x9f\x98\x80 emoji"},
      json{0.0, -0.0, 1.0, 0.1, 8.0 / 60.0, 1.0 / 3.0, 1e21, 1e-7, 123456789.125, -2.5e-300, nan,
           std::numeric_limits<double>::infinity()},
      json{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0, -1, 42},
      json{true, false, nullptr},
      json{{"user \"x\"", {{"days", {{{"date", "2025-03-03"}, {"hours", 10.0}, {"ids", {1, 2}}}}}}},
           {"\xfe key", 1}},
  };
  for (const auto& value : cases) {
    JsonWriter out;
    write(out, value);
    EXPECT_EQ(out.take(), compact_json_text(value)) << compact_json_text(value);
  }
}

TEST(JsonWriter, AKeyEscapedOnceWritesAsTheSameKeyGivenAsText) {
  for (const std::string name : {"plain", "quote \" here", "tab\t", "\xff cut", "é", ""}) {
    const JsonKey key(name);
    JsonWriter once;
    // Writing the key twice in one object shows that the first use leaves the JsonKey fit for
    // another.
    once.begin_array().begin_object().key(key).number(std::int64_t{1}).key(key).null().end_object().end_array();
    JsonWriter each;
    each.begin_array().begin_object().key(name).number(std::int64_t{1}).key(name).null().end_object().end_array();
    EXPECT_EQ(once.take(), each.take()) << name;
  }
}

TEST(JsonWriter, TakingLeavesTheWriterEmptyForAnotherValue) {
  JsonWriter out;
  out.begin_array().number(std::int64_t{1}).end_array();
  EXPECT_EQ(out.take(), "[1]");
  // An empty optional is written as null, so the key stays in the object.
  out.begin_object().key("a").text(std::optional<std::string>()).key("b").number(std::optional<double>(0.5)).end_object();
  EXPECT_EQ(out.take(), R"({"a":null,"b":0.5})");
}

}  // namespace
}  // namespace mt
