/*
 * Fills a Sample from JSON through RecordReader and checks either the fields or the exact error
 * text. The field reads report nothing to their caller; result() at the end gives the value or the
 * first failure. One shared list of field reads serves both a plain reader, whose causes carry no
 * location, and a located one, whose causes begin with a path into nested lists. Bad inputs are
 * made by changing or dropping keys of one complete record.
 */
#include "dispatch/record_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "dispatch/command_table.hpp"

namespace mt {
namespace {

// The initial values are the defaults: a field the JSON may leave out keeps what stands here, such
// as 10 for grace. kind starts at 1 so that its default can be told from a read of "open", which
// gives 0.
struct Sample {
  std::int64_t id = 0;
  std::int32_t day = 0;
  std::string name;
  std::optional<std::string> note;
  std::optional<std::int64_t> shift;
  std::int64_t grace = 10;
  bool overnight = false;
  double hours = 0.0;
  std::string rule = "none";
  std::size_t status = 0;
  std::size_t kind = 1;
  bool paid = false;
  std::vector<std::int64_t> ids;
};

// A word is stored as its index in this list, so "closed" reads as 1. The same order appears in
// the "expected one of" text, and reordering the words changes both.
constexpr std::array<std::string_view, 2> kWords = {"open", "closed"};

// The order of these calls decides which fault is reported when a record has several: with a bad
// id and no name, the cause is about id because it is read first.
void read_fields(RecordReader& fields, Sample& out) {
  fields.integer("id", out.id);
  fields.integer("day", out.day);
  fields.text("name", out.name);
  fields.optional_text("note", out.note);
  fields.optional_integer("shift", out.shift);
  fields.integer_or("grace", out.grace);
  fields.boolean_or("overnight", out.overnight);
  fields.number_or("hours", out.hours);
  fields.text_or("rule", out.rule);
  fields.word("status", "a status", kWords, out.status);
  fields.word_or("kind", "a status", kWords, out.kind);
  fields.boolean("paid", out.paid);
  fields.integer_list("ids", out.ids);
}

Result<Sample> read_plain(const json& value) {
  Sample sample;
  auto fields = RecordReader::plain(value, "struct Sample");
  read_fields(fields, sample);
  // Comes after the reads, since they fill the sample through references and it is moved away
  // here.
  return fields.result(std::move(sample));
}

// A record holding a list of records, read with located causes.
Result<std::vector<Sample>> read_nested(const json& value) {
  std::vector<Sample> samples;
  auto fields = RecordReader::located(value, "a map");
  // The callback gets a reader for one item and returns nothing, so a failure inside an item
  // reaches the outer result through the readers. A sample is pushed even if one of its reads
  // failed; the outer result is then an error and the list is not handed out.
  fields.record_list("items", "a map", [&](RecordReader& item) {
    Sample sample;
    read_fields(item, sample);
    samples.push_back(std::move(sample));
  });
  return fields.result(std::move(samples));
}

// Leaves out shift, grace, overnight, hours, rule and kind, gives note as null and adds an
// undeclared key. A successful read of it therefore shows that absent optional fields, a null
// optional and extra keys are all accepted.
json full() {
  return json{{"id", 7},       {"day", 3},          {"name", "Amal"}, {"status", "closed"}, {"paid", true},
              {"ids", {1, 2}}, {"unknown", "skip"}, {"note", nullptr}};
}

// Works on its own copy and returns it, so calls can be nested to change several keys of one
// record.
json with(json value, const char* key, json field) {
  value[key] = std::move(field);
  return value;
}

json without(json value, const char* key) {
  value.erase(key);
  return value;
}

TEST(RecordReader, ReadsDeclaredFieldsAndLeavesAbsentOptionalOnesAlone) {
  auto read = read_plain(full());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->id, 7);
  EXPECT_EQ(read->day, 3);
  EXPECT_EQ(read->name, "Amal");
  EXPECT_EQ(read->note, std::nullopt);
  EXPECT_EQ(read->shift, std::nullopt);
  EXPECT_EQ(read->grace, 10);
  EXPECT_EQ(read->rule, "none");
  EXPECT_EQ(read->status, 1u);
  EXPECT_EQ(read->kind, 1u);
  EXPECT_TRUE(read->paid);
  EXPECT_EQ(read->ids, (std::vector<std::int64_t>{1, 2}));
  // Null counts as absent for a field with a default, so kind stays 1 here, while "open" replaces
  // it with index 0.
  EXPECT_EQ(read_plain(with(full(), "kind", nullptr))->kind, 1u);
  EXPECT_EQ(read_plain(with(full(), "kind", "open"))->kind, 0u);

  auto given = read_plain(with(with(with(with(full(), "shift", 4), "grace", 0), "overnight", true), "hours", 7.5));
  ASSERT_TRUE(given.ok()) << given.error();
  EXPECT_EQ(given->shift, 4);
  // An explicit 0 replaces the default 10; zero is not taken for a missing value.
  EXPECT_EQ(given->grace, 0);
  EXPECT_TRUE(given->overnight);
  EXPECT_EQ(given->hours, 7.5);
}

TEST(RecordReader, PlainCausesNameTheMissingFieldOnly) {
  struct Case {
    json value;
    const char* cause;
  };
  // A value of the wrong JSON kind is an "invalid type", an integer that does not fit is an
  // "invalid value": 2147483648 is one past the int32 maximum, 9223372036854775808 one past that
  // of int64. Null is refused for a required field, and words must match in case. The bad item in
  // ids is described without its index.
  const Case cases[] = {
      {json::array(), "invalid type: sequence, expected struct Sample"},
      {json("x"), "invalid type: string \"x\", expected struct Sample"},
      {without(full(), "id"), "missing field `id`"},
      {with(full(), "id", nullptr), "invalid type: null, expected i64"},
      {with(full(), "id", "7"), "invalid type: string \"7\", expected i64"},
      {with(full(), "id", 1.5), "invalid type: floating point `1.5`, expected i64"},
      {with(full(), "id", 9223372036854775808ull), "invalid value: integer `9223372036854775808`, expected i64"},
      {with(full(), "day", 2147483648ll), "invalid value: integer `2147483648`, expected i32"},
      {with(full(), "day", -2147483649ll), "invalid value: integer `-2147483649`, expected i32"},
      {with(full(), "name", false), "invalid type: boolean `false`, expected a string"},
      {with(full(), "note", 3), "invalid type: integer `3`, expected a string"},
      {with(full(), "shift", json::object()), "invalid type: map, expected i64"},
      {with(full(), "overnight", 1), "invalid type: integer `1`, expected a boolean"},
      {with(full(), "hours", "8"), "invalid type: string \"8\", expected f64"},
      {with(full(), "status", 1), "invalid type: integer `1`, expected a status"},
      {with(full(), "status", "Open"), "unknown variant `Open`, expected one of `open`, `closed`"},
      {with(full(), "kind", "Open"), "unknown variant `Open`, expected one of `open`, `closed`"},
      {with(full(), "kind", 2), "invalid type: integer `2`, expected a status"},
      {without(full(), "paid"), "missing field `paid`"},
      {with(full(), "paid", "yes"), "invalid type: string \"yes\", expected a boolean"},
      {with(full(), "ids", "1"), "invalid type: string \"1\", expected a sequence"},
      {with(full(), "ids", {1, "2"}), "invalid type: string \"2\", expected i64"},
      // The first failure in reading order wins.
      {with(without(full(), "name"), "id", "x"), "invalid type: string \"x\", expected i64"},
  };
  for (const Case& c : cases) {
    auto read = read_plain(c.value);
    ASSERT_FALSE(read.ok()) << c.value;
    EXPECT_EQ(read.error(), c.cause) << c.value;
  }
}

TEST(RecordReader, LocatedCausesStartWithThePathOfTheValue) {
  struct Case {
    json value;
    const char* cause;
  };
  // A wrong value is located by its own path, as in items[0].ids[1], counted from 0. A missing
  // field has no value to point at, so the path ends at the record that lacks it, items[0]. For
  // the outermost value the path is empty and the cause stands without a prefix.
  const Case cases[] = {
      {json(1), "invalid type: integer `1`, expected a map"},
      {json::object(), "missing field `items`"},
      {json{{"items", 2}}, "items: invalid type: integer `2`, expected a sequence"},
      {json{{"items", {full(), 5}}}, "items[1]: invalid type: integer `5`, expected a map"},
      {json{{"items", {without(full(), "name")}}}, "items[0]: missing field `name`"},
      {json{{"items", {with(full(), "name", 1)}}}, "items[0].name: invalid type: integer `1`, expected a string"},
      {json{{"items", {with(full(), "ids", {1, 2.5})}}}, "items[0].ids[1]: invalid type: floating point `2.5`, expected i64"},
  };
  for (const Case& c : cases) {
    auto read = read_nested(c.value);
    ASSERT_FALSE(read.ok()) << c.value;
    EXPECT_EQ(read.error(), c.cause) << c.value;
  }
  auto read = read_nested(json{{"items", {full(), full()}}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->size(), 2u);
}

TEST(RecordReader, AWholeIntegerListArgument) {
  EXPECT_EQ(*read_integer_list(json{1, -2}), (std::vector<std::int64_t>{1, -2}));
  EXPECT_EQ(read_integer_list(json{{"a", 1}}).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_integer_list(json{1, true}).error(), "invalid type: boolean `true`, expected i64");
}

// Unlike the optional reads, these refuse null: a missing key leaves the variable as it was, but a
// key that is present must hold a value of the right type.
TEST(RecordReader, FieldsThatMayBeLeftOutButNotEmptied) {
  auto read = [](const json& value) {
    std::int64_t amount = 0;
    std::string note = "";
    auto fields = RecordReader::plain(value, "struct Deduction");
    fields.integer_if_present("original_amount_cents", amount);
    fields.text_if_present("note", note);
    return fields.result(std::make_pair(amount, note));
  };
  EXPECT_EQ(*read(json::object()), std::make_pair(std::int64_t{0}, std::string()));
  EXPECT_EQ(*read(json{{"original_amount_cents", 5000}, {"note", "n"}}), std::make_pair(std::int64_t{5000}, std::string("n")));
  EXPECT_EQ(read(json{{"original_amount_cents", nullptr}}).error(), "invalid type: null, expected i64");
  EXPECT_EQ(read(json{{"note", nullptr}}).error(), "invalid type: null, expected a string");
}

TEST(RecordReader, AWholeListOfRecordsArgument) {
  std::vector<std::int64_t> ids;
  auto read = [&](const json& value) {
    ids.clear();
    // emplace_back appends a zero and gives a reference to it, which the read fills before the
    // next append can move the vector's storage. The list is cleared for each call because the
    // items add to it.
    return read_record_list(value, "struct Item", [&](RecordReader& item) { item.integer("id", ids.emplace_back()); });
  };
  EXPECT_TRUE(read(json::parse(R"([{"id":1},{"id":2,"extra":[]}])")).ok());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(read(json::parse(R"([{"id":1},{}])")).error(), "missing field `id`");
  EXPECT_EQ(read(json::parse(R"([[1]])")).error(), "invalid type: sequence, expected struct Item");
  EXPECT_EQ(read(nullptr).error(), "invalid type: null, expected a sequence");
}

TEST(RecordReader, TheCommandPutsTheCauseBehindTheArgumentPrefix) {
  SharedState state("key");
  AppHandle app([]() -> Result<std::string> { return std::string("/data"); }, {});
  auto run = [&](const json& args) {
    CommandContext call("save_sample", args, app, state);
    // record applies read_plain to the value under "input" and puts the argument and command in
    // front of the cause. If the key itself is missing, the cause names the command and the key
    // once more.
    auto read = call.record("input", read_plain);
    return read.ok() ? std::string("ok") : read.error();
  };
  EXPECT_EQ(run(json{{"input", full()}}), "ok");
  EXPECT_EQ(run(json{{"input", without(full(), "id")}}),
            "invalid args `input` for command `save_sample`: missing field `id`");
  EXPECT_EQ(run(json::object()),
            "invalid args `input` for command `save_sample`: command save_sample missing required key input");
}

}  // namespace
}  // namespace mt
