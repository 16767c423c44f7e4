// JSON written straight into text, token by token, for replies too large to
// build as a value first. The text is byte for byte what compact_json_text
// gives for the same value: no blanks, keys in the order written, numbers in
// the JSON library's shortest form, invalid UTF-8 written as U+FFFD.
//
//   JsonWriter out;
//   out.begin_object().key("name").text(name).key("days").begin_array();
//   for (...) out.number(minutes);
//   out.end_array().end_object();
//   std::string reply = out.take();
//
// The caller keeps the nesting right (a key before each value of an object,
// none in an array); the writer only places the commas.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt {

// A key escaped once and written many times, such as a column name over
// many rows.
class JsonKey {
 public:
  explicit JsonKey(std::string_view name);

 private:
  friend class JsonWriter;
  std::string written_;  // the quoted key and its colon
};

class JsonWriter {
 public:
  JsonWriter();
  ~JsonWriter();
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& key(const JsonKey& name);

  JsonWriter& text(std::string_view value);
  JsonWriter& number(std::int64_t value);
  JsonWriter& number(double value);  // not finite: null, as the JSON library writes it
  JsonWriter& boolean(bool value);
  JsonWriter& null();

  JsonWriter& text(const std::string& value) { return text(std::string_view(value)); }
  JsonWriter& text(const char* value) { return text(std::string_view(value)); }

  // A value or null.
  JsonWriter& text(const std::optional<std::string>& value) { return value ? text(*value) : null(); }
  JsonWriter& number(const std::optional<std::int64_t>& value) { return value ? number(*value) : null(); }
  JsonWriter& number(const std::optional<double>& value) { return value ? number(*value) : null(); }

  // Room for `bytes` of text, for a writer that can tell its size ahead.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  // The text written so far; the writer is left empty.
  std::string take();

 private:
  struct Impl;

  // Before a value or a key: the comma that parts it from the one before.
  void separate();

  std::string out_;
  std::unique_ptr<Impl> impl_;       // the JSON library's number and escaping writer
  std::vector<bool> started_;        // per open object or array: something written in it
  bool after_key_ = false;           // the next value is a key's, already parted
};

}  // namespace mt
