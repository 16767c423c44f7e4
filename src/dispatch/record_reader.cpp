/*
 * Checks JSON values against the shapes a caller expects and copies them into typed outputs,
 * wording each mismatch as a text cause. A reader keeps its first failure, and every later read on
 * it returns without effect, so a caller can read all fields in a row and check once at the end.
 * The order of the reads therefore decides which of several mistakes is reported. Field methods
 * fetch the value through required() or optional(), test its type and report through refuse();
 * lists of records give each item a reader of its own.
 */
#include "dispatch/record_reader.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace mt {
namespace {

// The value as a cause quotes it: strings in double quotes, other scalars in
// back quotes, containers by kind alone.
std::string described(const json& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "boolean `" + value.dump() + "`";
  // Holds for signed and unsigned integers alike, so both are quoted as integers.
  if (value.is_number_integer()) return "integer `" + value.dump() + "`";
  if (value.is_number_float()) return "floating point `" + value.dump() + "`";
  if (value.is_string()) return "string " + value.dump();
  if (value.is_array()) return "sequence";
  return "map";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + described(value) + ", expected " + std::string(expected);
}

// An integer of type T, or the cause.
template <class T>
Result<T> integer_of(const json& value, std::string_view expected) {
  // A float is refused even when whole: 1.0 gives "invalid type: floating point `1.0`, expected
  // i64".
  if (!value.is_number_integer()) return fail(invalid_type(value, expected));
  // Unsigned values are compared as uint64, because one above the int64 maximum would turn
  // negative if read as int64. For int32, 3000000000 exceeds 2147483647 and falls through to the
  // "invalid value" cause.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
  } else {
    const auto n = value.get<std::int64_t>();
    if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  }
  return fail("invalid value: integer `" + value.dump() + "`, expected " + std::string(expected));
}

std::string item_path(const std::string& list, std::size_t index) {
  return list + "[" + std::to_string(index) + "]";
}

}  // namespace

RecordReader::RecordReader(const json& value, std::string_view expected, bool located, std::string path)
    : value_(value), located_(located), path_(std::move(path)) {
  // A value that is not an object fails here, which keeps the field methods from ever searching
  // it.
  if (!value.is_object()) refuse(path_, invalid_type(value, expected));
}

RecordReader RecordReader::plain(const json& value, std::string_view expected) {
  return RecordReader(value, expected, false, "");
}

RecordReader RecordReader::located(const json& value, std::string_view expected) {
  return RecordReader(value, expected, true, "");
}

std::string RecordReader::field_path(std::string_view name) const {
  // With path "days[1]" the field "start" becomes "days[1].start"; at the top level it is just
  // "start".
  return path_.empty() ? std::string(name) : path_ + "." + std::string(name);
}

void RecordReader::refuse(const std::string& path, std::string cause) {
  // The first failure stays; a later one must not overwrite it.
  if (failure_) return;
  failure_ = located_ && !path.empty() ? path + ": " + cause : std::move(cause);
}

// A field that is present but null is returned as found, so the caller's type test refuses it with
// "invalid type: null".
const json* RecordReader::required(std::string_view name) {
  if (failure_) return nullptr;
  auto it = value_.find(std::string(name));
  if (it == value_.end()) {
    // Located at the enclosing object, since the cause already names the field.
    refuse(path_, "missing field `" + std::string(name) + "`");
    return nullptr;
  }
  return &*it;
}

// Null counts as missing. An earlier failure gives nullptr too, and in each case the callers leave
// their output as it was.
const json* RecordReader::optional(std::string_view name) {
  if (failure_) return nullptr;
  auto it = value_.find(std::string(name));
  return it == value_.end() || it->is_null() ? nullptr : &*it;
}

// `out` is written only once the type has been checked; on failure it keeps its former value.
void RecordReader::text(std::string_view name, std::string& out) {
  const json* value = required(name);
  if (!value) return;
  if (!value->is_string()) return refuse(field_path(name), invalid_type(*value, "a string"));
  out = value->get<std::string>();
}

void RecordReader::integer(std::string_view name, std::int64_t& out) {
  const json* value = required(name);
  if (!value) return;
  auto number = integer_of<std::int64_t>(*value, "i64");
  if (!number) return refuse(field_path(name), number.error());
  out = *number;
}

void RecordReader::integer(std::string_view name, std::int32_t& out) {
  const json* value = required(name);
  if (!value) return;
  auto number = integer_of<std::int32_t>(*value, "i32");
  if (!number) return refuse(field_path(name), number.error());
  out = *number;
}

void RecordReader::optional_text(std::string_view name, std::optional<std::string>& out) {
  const json* value = optional(name);
  if (!value) return;
  if (!value->is_string()) return refuse(field_path(name), invalid_type(*value, "a string"));
  out = value->get<std::string>();
}

void RecordReader::optional_integer(std::string_view name, std::optional<std::int64_t>& out) {
  const json* value = optional(name);
  if (!value) return;
  auto number = integer_of<std::int64_t>(*value, "i64");
  if (!number) return refuse(field_path(name), number.error());
  out = *number;
}

// `out` holds the default on entry and keeps it when the field is missing or null; a value of the
// wrong type is still refused.
void RecordReader::text_or(std::string_view name, std::string& out) {
  std::optional<std::string> given;
  optional_text(name, given);
  if (given) out = std::move(*given);
}

void RecordReader::integer_or(std::string_view name, std::int64_t& out) {
  std::optional<std::int64_t> given;
  optional_integer(name, given);
  if (given) out = *given;
}

// Unlike integer_or, only a missing key keeps the default: an explicit null reaches integer() and
// is refused.
void RecordReader::integer_if_present(std::string_view name, std::int64_t& out) {
  if (failure_ || !value_.contains(std::string(name))) return;
  integer(name, out);
}

void RecordReader::text_if_present(std::string_view name, std::string& out) {
  if (failure_ || !value_.contains(std::string(name))) return;
  text(name, out);
}

void RecordReader::boolean_or(std::string_view name, bool& out) {
  const json* value = optional(name);
  if (!value) return;
  if (!value->is_boolean()) return refuse(field_path(name), invalid_type(*value, "a boolean"));
  out = value->get<bool>();
}

void RecordReader::number_or(std::string_view name, double& out) {
  const json* value = optional(name);
  if (!value) return;
  // Integers pass as well, so 3 is read as 3.0.
  if (!value->is_number()) return refuse(field_path(name), invalid_type(*value, "f64"));
  out = value->get<double>();
}

void RecordReader::boolean(std::string_view name, bool& out) {
  const json* value = required(name);
  if (!value) return;
  if (!value->is_boolean()) return refuse(field_path(name), invalid_type(*value, "a boolean"));
  out = value->get<bool>();
}

// `out` receives the position in `words`, not the text, so the order of `words` must match what
// the caller makes of the index.
void RecordReader::word(std::string_view name, std::string_view kind, std::span<const std::string_view> words,
                        std::size_t& out) {
  const json* value = required(name);
  if (value) read_word(name, *value, kind, words, out);
}

void RecordReader::word_or(std::string_view name, std::string_view kind, std::span<const std::string_view> words,
                           std::size_t& out) {
  const json* value = optional(name);
  if (value) read_word(name, *value, kind, words, out);
}

void RecordReader::read_word(std::string_view name, const json& value, std::string_view kind,
                             std::span<const std::string_view> words, std::size_t& out) {
  // `kind` appears only in this type failure; an unknown string is answered with the list of words
  // instead.
  if (!value.is_string()) return refuse(field_path(name), invalid_type(value, kind));
  const auto given = value.get<std::string>();
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (given == words[i]) {
      out = i;
      return;
    }
  }
  // For "x" among the words a and b: unknown variant `x`, expected one of `a`, `b`.
  std::string cause = "unknown variant `" + given + "`, expected one of ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) cause += ", ";
    cause += "`" + std::string(words[i]) + "`";
  }
  refuse(field_path(name), std::move(cause));
}

void RecordReader::integer_list(std::string_view name, std::vector<std::int64_t>& out) {
  const json* value = required(name);
  if (!value) return;
  const std::string here = field_path(name);
  if (!value->is_array()) return refuse(here, invalid_type(*value, "a sequence"));
  // Collected apart, so that a bad item leaves `out` untouched instead of half filled.
  std::vector<std::int64_t> numbers;
  for (std::size_t i = 0; i < value->size(); ++i) {
    auto number = integer_of<std::int64_t>((*value)[i], "i64");
    if (!number) return refuse(item_path(here, i), number.error());
    numbers.push_back(*number);
  }
  out = std::move(numbers);
}

// Items go to `read_item` in order and the first failure ends the loop. Those before it have
// already been delivered, so whatever the callback gathered is partial and must not be used after
// a failure.
void RecordReader::record_list(std::string_view name, std::string_view item_expected,
                               const std::function<void(RecordReader& item)>& read_item) {
  const json* value = required(name);
  if (!value) return;
  const std::string here = field_path(name);
  if (!value->is_array()) return refuse(here, invalid_type(*value, "a sequence"));
  for (std::size_t i = 0; i < value->size(); ++i) {
    RecordReader item((*value)[i], item_expected, located_, located_ ? item_path(here, i) : std::string());
    // An item that is not an object never reaches the callback.
    if (item.ok()) read_item(item);
    if (item.failure_) {
      // Taken over as it is: the item's reader has already put its path in front, and refuse()
      // would add to it again.
      failure_ = std::move(item.failure_);
      return;
    }
  }
}

// The causes carry no index or path; a caller that knows the argument's name adds it.
Result<std::vector<std::int64_t>> read_integer_list(const json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::int64_t> numbers;
  numbers.reserve(value.size());
  for (const auto& item : value) {
    auto number = integer_of<std::int64_t>(item, "i64");
    if (!number) return fail(number.error());
    numbers.push_back(*number);
  }
  return numbers;
}

Status read_record_list(const json& value, std::string_view item_expected,
                        const std::function<void(RecordReader& item)>& read_item) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  for (const auto& element : value) {
    // A plain reader per element, so a failure gives the cause without the element's position.
    auto item = RecordReader::plain(element, item_expected);
    if (item.ok()) read_item(item);
    if (item.failure()) return fail(*item.failure());
  }
  return {};
}

}  // namespace mt
