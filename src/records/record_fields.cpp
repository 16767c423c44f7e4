/*
 * Checks JSON values for their kind and turns them into C++ values, or into failures that say what
 * was found and what was expected. RecordFields::of refuses whatever is no object, so the field
 * lookups can rely on having one. The reader holds a pointer to the caller's object, not a copy,
 * so that object must outlive it. A read stops at the first problem and gives back no partial
 * result.
 */
#include "records/record_fields.hpp"

#include <limits>
#include <nlohmann/json.hpp>

namespace mt::records {
namespace {

// The value as the reader quotes it in a cause: strings in double quotes,
// other scalars in back quotes, containers by kind alone.
std::string described(const json& value) {
  if (value.is_null()) return "null";
  if (value.is_string()) return "string " + value.dump();
  if (value.is_object()) return "map";
  if (value.is_array()) return "sequence";
  if (value.is_boolean()) return "boolean `" + value.dump() + "`";
  if (value.is_number_float()) return "floating point `" + value.dump() + "`";
  return "integer `" + value.dump() + "`";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + described(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

Result<std::int64_t> integer_value(const json& value) {
  if (value.is_number_integer()) {
    // Unsigned numbers count as integers for the JSON library too, and a plain conversion would
    // wrap one that is too large: 9223372036854775808 would turn into -9223372036854775808. Such a
    // number is refused instead.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("invalid value: integer `" + value.dump() + "`, expected i64");
    }
    return value.get<std::int64_t>();
  }
  // A whole number written as 3.0 is stored as floating point, so it is refused here and not
  // converted to 3.
  return fail(invalid_type(value, "i64"));
}

}  // namespace

Result<RecordFields> RecordFields::of(const json& value, std::string_view record) {
  if (!value.is_object()) return fail(invalid_type(value, "struct " + std::string(record)));
  return RecordFields(value);
}

const json* RecordFields::find(std::string_view name) const {
  auto it = object_->find(std::string(name));
  return it == object_->end() ? nullptr : &*it;
}

Result<std::int64_t> RecordFields::integer(std::string_view name) const {
  const json* value = find(name);
  if (value == nullptr) return fail(missing_field(name));
  return integer_value(*value);
}

Result<std::vector<std::int64_t>> integer_list(const json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<std::int64_t> numbers;
  numbers.reserve(value.size());
  for (const auto& item : value) {
    // One bad item fails the whole list: [4, "x"] gives invalid type: string "x", expected i64.
    // Order and repeats are kept.
    auto number = integer_value(item);
    if (!number) return fail(number.error());
    numbers.push_back(*number);
  }
  return numbers;
}

Result<std::string> RecordFields::text(std::string_view name) const {
  const json* value = find(name);
  if (value == nullptr) return fail(missing_field(name));
  if (!value->is_string()) return fail(invalid_type(*value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> RecordFields::optional_text(std::string_view name) const {
  const json* value = find(name);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(invalid_type(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace mt::records
