#include "dispatch/json_writer.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "dispatch/app_error.hpp"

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

}  // namespace

struct JsonWriter::Impl {
  explicit Impl(std::string& out) : values(nlohmann::detail::output_adapter<char>(out), ' ', json::error_handler_t::replace) {}

  // The same settings as compact_json_text: compact, UTF-8 kept as it is.
  void write(const json& value) { values.dump(value, false, false, 0); }

  nlohmann::detail::serializer<json> values;
};

JsonWriter::JsonWriter() : impl_(std::make_unique<Impl>(out_)) {}
JsonWriter::~JsonWriter() = default;

void JsonWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (started_.empty()) return;
  if (started_.back()) out_ += ',';
  started_.back() = true;
}

JsonWriter& JsonWriter::begin_object() {
  separate();
  out_ += '{';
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
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  separate();
  if (plain_text(value)) {
    out_ += '"';
    out_ += value;
    out_ += '"';
  } else {
    impl_->write(json(std::string(value)));
  }
  return *this;
}

JsonWriter& JsonWriter::number(std::int64_t value) {
  separate();
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out_.append(digits, written.ptr);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  separate();
  impl_->write(json(value));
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
  out_.clear();
  started_.clear();
  after_key_ = false;
  return text;
}

}  // namespace mt
