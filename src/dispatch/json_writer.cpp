/*
 * Appends JSON tokens to one string and works out the commas from a small state. Every key and
 * value first passes through separate(), which consults the innermost open container and whether a
 * key was just written. Strings and doubles that need the JSON library's formatting go through it,
 * the rest is appended directly. take() hands out the text and resets the state for the next one.
 */
#include "dispatch/json_writer.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "dispatch/json_text.hpp"

namespace mt {
namespace {

// Printable ASCII without a quote or a backslash is written as it is; the
// rest goes through the JSON library's own escaping and UTF-8 repair.
bool plain_text(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// The text as a JSON string, appended to `out`.
void append_quoted(std::string& out, std::string_view text) {
  if (plain_text(text)) {
    out += '"';
    out += text;
    out += '"';
  } else {
    out += compact_json_text(json(std::string(text)));
  }
}

}  // namespace

JsonKey::JsonKey(std::string_view name) {
  append_quoted(written_, name);
  written_ += ':';
}

// Numbers other than integers, in the JSON library's own shortest form.
struct JsonWriter::Impl {
  // The serializer appends to the string it is given by reference, so doubles land in out_ between
  // the tokens written directly.
  explicit Impl(std::string& out) : values(nlohmann::detail::output_adapter<char>(out), ' ', json::error_handler_t::replace) {}

  void write(double value) { values.dump(json(value), false, false, 0); }

  nlohmann::detail::serializer<json> values;
};

JsonWriter::JsonWriter() : impl_(std::make_unique<Impl>(out_)) {}
JsonWriter::~JsonWriter() = default;

// For {"a":1,"b":2}, key a finds nothing written and only sets the flag, the 1 clears after_key_,
// and key b adds the comma.
void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Outside any container there is nothing to part.
  if (started_.empty()) return;
  if (started_.back()) out_ += ',';
  started_.back() = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
  // Pushed after separate(), which must still see the parent's flag to place the comma before the
  // brace.
  started_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  started_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  separate();
  out_ += '[';
  started_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  started_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  text(name);
  out_ += ':';
  // Set only after text() has run, since the separate() inside it would clear the flag and the
  // value would get a comma.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(const JsonKey& name) {
  separate();
  out_ += name.written_;
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  separate();
  append_quoted(out_, value);
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value) {
  separate();
  // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, written.ptr);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  separate();
  impl_->write(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  separate();
  out_ += "null";
  return *this;
}

std::string JsonWriter::take() {
  std::string text = std::move(out_);
  // A moved-from string has unspecified content, so it is cleared before reuse.
  out_.clear();
  started_.clear();
  after_key_ = false;
  return text;
}

}  // namespace mt
