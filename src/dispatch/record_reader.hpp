// The one reader of record arguments: a JSON object that a command takes
// under one key (the `input` of create_leave_request, save_shift_def,
// apply_attendance_correction and the rest) read field by field into a
// struct. It reads a value already parsed; the command puts its cause behind
// "invalid args `input` for command `…`: " (CommandContext::record).
//
//   Result<LeaveInput> read_leave_input(const json& value) {
//     LeaveInput input;
//     auto fields = RecordReader::plain(value, "struct LeaveInput");
//     fields.integer("user_id", input.user_id);
//     fields.text("reason", input.reason);
//     fields.optional_text("origin", input.origin);
//     return fields.result(std::move(input));
//   }
//
// Rules, the same for every record: a declared field that is missing fails
// ("missing field `user_id`"); a value of the wrong kind fails
// ("invalid type: string \"x\", expected i64"); an integer out of range fails
// ("invalid value: integer `…`, expected i32"); keys nobody reads are
// skipped. The optional forms take a missing or null field as absent. The
// first failure is the one reported; later reads do nothing.
//
// Two ways of telling where a failure is: plain causes name nothing but the
// missing field; located causes start with the path of the value that failed
// ("edits[0].timestamp: invalid type: …"), for records that nest lists of
// records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "dispatch/app_error.hpp"  // json (forward declared)

namespace mt {

class RecordReader {
 public:
  // `expected` names the record when `value` is no object: "struct
  // ShiftDefInput" reads "invalid type: sequence, expected struct
  // ShiftDefInput".
  static RecordReader plain(const json& value, std::string_view expected);
  static RecordReader located(const json& value, std::string_view expected);

  void text(std::string_view name, std::string& out);
  void integer(std::string_view name, std::int64_t& out);
  void integer(std::string_view name, std::int32_t& out);
  void boolean(std::string_view name, bool& out);

  // Missing or null leaves `out` as it is.
  void optional_text(std::string_view name, std::optional<std::string>& out);
  void optional_integer(std::string_view name, std::optional<std::int64_t>& out);
  void text_or(std::string_view name, std::string& out);
  void integer_or(std::string_view name, std::int64_t& out);
  // A missing field leaves `out` as it is; a present one must hold a value of
  // the kind (null refused), for fields that may be left out but not emptied.
  void integer_if_present(std::string_view name, std::int64_t& out);
  void text_if_present(std::string_view name, std::string& out);
  void boolean_or(std::string_view name, bool& out);
  void number_or(std::string_view name, double& out);

  // A required text that must be one of `words`; `out` is its index. A value
  // of the wrong kind reads "…, expected <kind>", another text
  // "unknown variant `x`, expected one of `a`, `b`".
  void word(std::string_view name, std::string_view kind, std::span<const std::string_view> words,
            std::size_t& out);
  // The same, where a missing or null field leaves `out` as it is.
  void word_or(std::string_view name, std::string_view kind, std::span<const std::string_view> words,
               std::size_t& out);

  // Required lists. Each record of a list is read by `read_item` with a
  // reader of its own (located at "name[i]" when this one is located).
  void integer_list(std::string_view name, std::vector<std::int64_t>& out);
  void record_list(std::string_view name, std::string_view item_expected,
                   const std::function<void(RecordReader& item)>& read_item);

  bool ok() const { return !failure_; }
  const std::optional<std::string>& failure() const { return failure_; }

  // `value` when every read succeeded, else the first failure.
  template <class T>
  Result<T> result(T value) const {
    if (failure_) return fail(*failure_);
    return value;
  }

 private:
  RecordReader(const json& value, std::string_view expected, bool located, std::string path);
  const json* required(std::string_view name);
  const json* optional(std::string_view name);
  std::string field_path(std::string_view name) const;
  void refuse(const std::string& path, std::string cause);
  void read_word(std::string_view name, const json& value, std::string_view kind,
                 std::span<const std::string_view> words, std::size_t& out);

  const json& value_;
  bool located_;
  std::string path_;
  std::optional<std::string> failure_;
};

// A whole argument that is a list of integers, such as `ids`; plain causes.
Result<std::vector<std::int64_t>> read_integer_list(const json& value);

// A whole argument that is a list of records, such as `adjustments`: each
// item is read by `read_item` with a plain reader of its own; the first
// failure is the cause.
Status read_record_list(const json& value, std::string_view item_expected,
                        const std::function<void(RecordReader& item)>& read_item);

}  // namespace mt
