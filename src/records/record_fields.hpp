// Reads the fields of a record argument (a JSON object such as the `input` of
// create_leave_request) the way the command layer reads whole arguments: a
// missing field, a null where a value is required, or a value of the wrong
// kind is a failure whose cause names the field; keys the record does not
// declare are skipped. Callers put the cause behind the command's
// "invalid args `input` ..." prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/app_error.hpp"

namespace mt::records {

class RecordFields {
 public:
  // `record` names the record in the cause when `value` is no object.
  static Result<RecordFields> of(const json& value, std::string_view record);

  // Causes: "missing field `user_id`", "invalid type: string \"x\", expected i64".
  Result<std::int64_t> integer(std::string_view name) const;
  Result<std::string> text(std::string_view name) const;
  // Missing or null gives none.
  Result<std::optional<std::string>> optional_text(std::string_view name) const;

 private:
  explicit RecordFields(const json& object) : object_(&object) {}
  const json* find(std::string_view name) const;
  const json* object_;
};

// A whole argument that is a list of integers, such as `ids`; causes as above.
Result<std::vector<std::int64_t>> integer_list(const json& value);

}  // namespace mt::records
