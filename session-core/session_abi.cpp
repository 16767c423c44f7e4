#include "session-core/session_abi.hpp"

#include <utility>

#include "session-core/json_text.hpp"

namespace mt::session_core {
namespace {

bool read_punch(JsonReader& reader, CorePunch& punch) {
  if (!reader.consume('{')) return false;
  bool has_id = false, has_user = false, has_timestamp = false, has_punch = false;
  std::string key;
  if (!reader.consume('}')) {
    do {
      if (!reader.read_string(key) || !reader.consume(':')) return false;
      bool ok = true;
      if (key == "id") {
        ok = has_id = reader.read_int64(punch.id);
      } else if (key == "user_id") {
        ok = has_user = reader.read_string(punch.user_id);
      } else if (key == "timestamp") {
        ok = has_timestamp = reader.read_string(punch.timestamp);
      } else if (key == "punch") {
        ok = has_punch = reader.read_int64(punch.punch);
      } else {
        ok = reader.skip_value();
      }
      if (!ok) return false;
    } while (reader.consume(','));
    if (!reader.consume('}')) return false;
  }
  return has_id && has_user && has_timestamp && has_punch;
}

bool read_punches(JsonReader& reader, std::vector<CorePunch>& punches) {
  punches.clear();
  if (!reader.consume('[')) return false;
  if (reader.consume(']')) return true;
  do {
    CorePunch punch;
    if (!read_punch(reader, punch)) return false;
    punches.push_back(std::move(punch));
  } while (reader.consume(','));
  return reader.consume(']');
}

bool read_optional_int64(JsonReader& reader, std::optional<std::int64_t>& value) {
  if (reader.next_is('n')) {
    value.reset();
    return reader.read_null();
  }
  std::int64_t number = 0;
  if (!reader.read_int64(number)) return false;
  value = number;
  return true;
}

void write_punch(JsonWriter& out, const CorePunch& punch) {
  out.raw('{');
  out.key("id");
  out.integer(punch.id);
  out.raw(',');
  out.key("user_id");
  out.string(punch.user_id);
  out.raw(',');
  out.key("timestamp");
  out.string(punch.timestamp);
  out.raw(',');
  out.key("punch");
  out.integer(punch.punch);
  out.raw('}');
}

void write_optional_text(JsonWriter& out, const std::optional<std::string>& text) {
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

}  // namespace

std::optional<AbiRequest> parse_abi_request(std::string_view json) {
  JsonReader reader(json);
  AbiRequest request;
  bool has_punches = false, has_rounding = false, has_hours = false;
  if (!reader.consume('{')) return std::nullopt;
  std::string key;
  if (!reader.consume('}')) {
    do {
      if (!reader.read_string(key) || !reader.consume(':')) return std::nullopt;
      bool ok = true;
      if (key == "punches") {
        ok = has_punches = read_punches(reader, request.punches);
      } else if (key == "rounding_minutes") {
        ok = has_rounding = reader.read_int64(request.rounding_minutes);
      } else if (key == "max_session_hours") {
        ok = has_hours = reader.read_int64(request.max_session_hours);
      } else if (key == "business_day_start_minutes") {
        ok = read_optional_int64(reader, request.business_day_start_minutes);
      } else if (key == "business_day_end_minutes") {
        ok = read_optional_int64(reader, request.business_day_end_minutes);
      } else if (key == "capture_buffer_minutes") {
        ok = read_optional_int64(reader, request.capture_buffer_minutes);
      } else if (key == "max_session_minutes") {
        ok = read_optional_int64(reader, request.max_session_minutes);
      } else {
        ok = reader.skip_value();
      }
      if (!ok) return std::nullopt;
    } while (reader.consume(','));
    if (!reader.consume('}')) return std::nullopt;
  }
  if (!reader.at_end() || !has_punches || !has_rounding || !has_hours) return std::nullopt;
  return request;
}

SessionOptions session_options_from_request(const AbiRequest& request) {
  SessionOptions options;
  options.business_day_start_minutes = request.business_day_start_minutes;
  options.business_day_end_minutes = request.business_day_end_minutes;
  options.capture_buffer_minutes = request.capture_buffer_minutes;
  options.max_session_minutes = request.max_session_minutes;
  options.max_session_hours = request.max_session_hours;
  options.rounding_minutes = request.rounding_minutes;
  return options;
}

std::size_t write_sessions_json(const std::vector<CoreSession>& sessions, char* buffer) {
  JsonWriter out(buffer);
  out.raw('[');
  bool first_session = true;
  for (const auto& session : sessions) {
    if (!first_session) out.raw(',');
    first_session = false;
    out.raw('{');
    out.key("minutes");
    if (session.minutes) {
      out.integer(*session.minutes);
    } else {
      out.null();
    }
    out.raw(',');
    out.key("user_id");
    out.string(session.user_id);
    out.raw(',');
    out.key("session_date");
    out.string(session.session_date);
    out.raw(',');
    out.key("records");
    out.raw('[');
    bool first_record = true;
    for (const auto& punch : session.records) {
      if (!first_record) out.raw(',');
      first_record = false;
      write_punch(out, punch);
    }
    out.raw(']');
    out.raw(',');
    out.key("check_in");
    write_optional_text(out, session.check_in);
    out.raw(',');
    out.key("check_out");
    write_optional_text(out, session.check_out);
    out.raw(',');
    out.key("overnight");
    out.boolean(session.overnight);
    out.raw(',');
    out.key("missing_in");
    out.boolean(session.missing_in);
    out.raw(',');
    out.key("missing_out");
    out.boolean(session.missing_out);
    out.raw(',');
    out.key("needs_admin_review");
    out.boolean(session.needs_admin_review);
    out.raw('}');
  }
  out.raw(']');
  return out.size();
}

std::optional<std::string> compute_sessions_json(std::string_view request_text) {
  auto request = parse_abi_request(request_text);
  if (!request) return std::nullopt;
  const SessionOptions options = session_options_from_request(*request);
  const auto sessions = pair_punches_into_sessions(std::move(request->punches), options);
  std::string reply(write_sessions_json(sessions, nullptr), '\0');
  write_sessions_json(sessions, reply.data());
  return reply;
}

}  // namespace mt::session_core
