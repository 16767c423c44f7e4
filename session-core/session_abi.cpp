/*
 * Turns a JSON pairing request into punches and options, and the resulting sessions back into
 * JSON. There are two routes over the same request reader: parse_abi_request copies the punches
 * into strings of its own, while JsonSessionsCall keeps views and pairs them through a
 * SessionPlan. In the second, run() must succeed before write_reply() has sessions to write, and
 * the request text must stay in place until then, because the punch texts point into it. Both
 * reply writers share write_session, so their sessions have the same layout.
 */
#include "session-core/session_abi.hpp"

#include <algorithm>
#include <utility>

#include "session-core/json_text.hpp"

namespace mt::session_core {
namespace {

using Numbers = JsonSessionsCall::Numbers;

// Where the punches of a request go as they are read: their texts as views of
// the request, or of `decoded` for the few that hold an escape. `decoded` is
// reserved for every escaped string of the request, so it never moves.
struct PunchSink {
  // The two lists run in step: entry i of each describes the same punch, and the record indices
  // used for the reply rely on it.
  std::vector<PunchText>& texts;
  std::vector<Numbers>& numbers;
  std::string& decoded;
  // Holds the latest string that had an escape, key or value, and is overwritten by the next one.
  std::string scratch;
};

// A view into the scratch string would change with the next escaped string, so such a text is
// copied to the end of `decoded`. Texts without an escape keep pointing into the request.
bool read_text(JsonReader& reader, PunchSink& sink, std::string_view& out) {
  bool escaped = false;
  if (!reader.read_string_view(out, sink.scratch, escaped)) return false;
  if (!escaped) return true;
  // Appending beyond the reserved capacity would move the block and leave earlier punches with
  // dangling views.
  if (sink.decoded.capacity() - sink.decoded.size() < out.size()) return false;  // never for a text that measured
  const std::size_t at = sink.decoded.size();
  sink.decoded.append(out);
  out = std::string_view(sink.decoded).substr(at);
  return true;
}

bool read_key(JsonReader& reader, PunchSink& sink, std::string_view& key) {
  bool escaped = false;
  return reader.read_string_view(key, sink.scratch, escaped) && reader.consume(':');
}

// Fields may come in any order and unknown ones are checked and skipped. When a key is repeated
// the later value wins.
bool read_punch(JsonReader& reader, PunchSink& sink) {
  if (!reader.consume('{')) return false;
  PunchText text;
  Numbers numbers;
  bool has_id = false, has_user = false, has_timestamp = false, has_punch = false;
  std::string_view key;
  if (!reader.consume('}')) {
    do {
      if (!read_key(reader, sink, key)) return false;
      bool ok = true;
      if (key == "id") {
        ok = has_id = reader.read_int64(numbers.id);
      } else if (key == "user_id") {
        ok = has_user = read_text(reader, sink, text.user_id);
      } else if (key == "timestamp") {
        ok = has_timestamp = read_text(reader, sink, text.timestamp);
      } else if (key == "punch") {
        ok = has_punch = reader.read_int64(numbers.punch);
      } else {
        ok = reader.skip_value();
      }
      if (!ok) return false;
    } while (reader.consume(','));
    if (!reader.consume('}')) return false;
  }
  // All four fields are required, so an empty object, which skips the loop above, is refused here.
  if (!has_id || !has_user || !has_timestamp || !has_punch) return false;
  // Both lists grow only once the punch is complete, which keeps them in step. Their reserved room
  // suffices, since each punch has a brace that measure_json_text counted.
  sink.texts.push_back(text);
  sink.numbers.push_back(numbers);
  return true;
}

bool read_punches(JsonReader& reader, PunchSink& sink) {
  // Clearing here makes a repeated "punches" key replace the earlier list instead of adding to it.
  sink.texts.clear();
  sink.numbers.clear();
  if (!reader.consume('[')) return false;
  if (reader.consume(']')) return true;
  do {
    if (!read_punch(reader, sink)) return false;
  } while (reader.consume(','));
  return reader.consume(']');
}

// An explicit null clears the value, even one set by an earlier occurrence of the key. A number is
// stored only after it was read whole.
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

// Reads the whole request: the punches into `sink`, the options into
// `request` (whose punch list stays empty).
bool read_request(std::string_view json, PunchSink& sink, AbiRequest& request) {
  JsonReader reader(json);
  bool has_punches = false, has_rounding = false, has_hours = false;
  if (!reader.consume('{')) return false;
  std::string_view key;
  if (!reader.consume('}')) {
    do {
      if (!read_key(reader, sink, key)) return false;
      bool ok = true;
      if (key == "punches") {
        ok = has_punches = read_punches(reader, sink);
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
      } else if (key == "records_as_ids") {
        // Null means false. Resetting first keeps a true from an earlier occurrence of the key
        // from surviving a later null.
        request.records_as_ids = false;
        ok = reader.next_is('n') ? reader.read_null() : reader.read_bool(request.records_as_ids);
      } else {
        ok = reader.skip_value();
      }
      if (!ok) return false;
    } while (reader.consume(','));
    if (!reader.consume('}')) return false;
  }
  // Only blanks may follow the closing brace. The punches, the rounding and the session hours are
  // required; an empty punch list still counts as given.
  return reader.at_end() && has_punches && has_rounding && has_hours;
}

// The heap reading a request of this shape can take: a text pair and the
// numbers per object, the decoded escaped strings, and the reader's scratch
// string for the longest of them while it doubles.
std::size_t reading_bytes(const JsonTextShape& shape) {
  // Objects are an upper bound on punches, as the outer request object counts too: two plain
  // punches are charged as three entries.
  return shape.objects * (sizeof(PunchText) + sizeof(Numbers)) + shape.escaped_string_bytes +
         3 * shape.longest_escaped_string;
}

// Writes the punch's text as it stands in the caller's list, which after rounding in
// JsonSessionsCall::run is the rounded timestamp.
void write_punch(JsonWriter& out, std::int64_t id, std::string_view user_id, std::string_view timestamp,
                 std::int64_t punch) {
  out.raw('{');
  out.key("id");
  out.integer(id);
  out.raw(',');
  out.key("user_id");
  out.string(user_id);
  out.raw(',');
  out.key("timestamp");
  out.string(timestamp);
  out.raw(',');
  out.key("punch");
  out.integer(punch);
  out.raw('}');
}

// An absent text becomes null, while a present but empty one becomes an empty string.
void write_optional_text(JsonWriter& out, const std::optional<std::string_view>& text) {
  if (text) {
    out.string(*text);
  } else {
    out.null();
  }
}

// The fields of one reply session; `records` writes its record array's items.
struct SessionFields {
  // Empty when the session has no length to report; it is written as null, not as 0.
  std::optional<std::int64_t> minutes;
  // The texts are views, so whatever they point into must outlive the write_session call.
  std::string_view user_id;
  std::string_view session_date;
  std::optional<std::string_view> check_in;
  std::optional<std::string_view> check_out;
  bool overnight = false;
  bool missing_in = false;
  bool missing_out = false;
  bool needs_admin_review = false;
};

// `records` is called once, between the brackets, and has to write its own commas. Writing nothing
// gives an empty array.
template <class Records>
void write_session(JsonWriter& out, const SessionFields& session, Records records) {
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
  records();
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

// The view refers to the string inside the caller's optional, so it must not be used after that
// session is gone.
std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// The result owns its strings and may outlive `json`. Views are only a middle step here, and the
// local buffers live until the copying below is done. No memory gate is asked on this route.
std::optional<AbiRequest> parse_abi_request(std::string_view json) {
  const JsonTextShape shape = measure_json_text(json);
  std::vector<PunchText> texts;
  std::vector<Numbers> numbers;
  std::string decoded;
  // Reserved before reading starts; for `decoded` this is a requirement, since read_text refuses
  // to grow it.
  texts.reserve(shape.objects);
  numbers.reserve(shape.objects);
  decoded.reserve(shape.escaped_string_bytes);
  PunchSink sink{texts, numbers, decoded, {}};
  AbiRequest request;
  if (!read_request(json, sink, request)) return std::nullopt;
  request.punches.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    request.punches.push_back(CorePunch{numbers[i].id, std::string(texts[i].user_id),
                                        std::string(texts[i].timestamp), numbers[i].punch});
  }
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

// Call it with a null buffer to learn the length, then again with a block of at least that size.
// Nothing terminates the text with a zero.
std::size_t write_sessions_json(const std::vector<CoreSession>& sessions, char* buffer) {
  JsonWriter out(buffer);
  out.raw('[');
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const CoreSession& session = sessions[i];
    if (i != 0) out.raw(',');
    // The fields are filled by position, so the order must match SessionFields; swapping two of
    // the flags would still compile.
    const SessionFields fields{session.minutes,           session.user_id,
                               session.session_date,      optional_view(session.check_in),
                               optional_view(session.check_out), session.overnight,
                               session.missing_in,        session.missing_out,
                               session.needs_admin_review};
    write_session(out, fields, [&] {
      for (std::size_t r = 0; r < session.records.size(); ++r) {
        const CorePunch& punch = session.records[r];
        if (r != 0) out.raw(',');
        write_punch(out, punch.id, punch.user_id, punch.timestamp, punch.punch);
      }
    });
  }
  out.raw(']');
  return out.size();
}

// Asks the gate before each larger step, first for reading, then for rounding, then for pairing,
// so that a refusal comes before the memory is taken. A null gate lets all of them through. False
// can mean a malformed request as well as a refusal.
bool JsonSessionsCall::run(std::string_view request_text, MemoryGate gate) {
  const JsonTextShape shape = measure_json_text(request_text);
  if (gate != nullptr && !gate(reading_bytes(shape))) return false;
  texts_.reserve(shape.objects);
  numbers_.reserve(shape.objects);
  decoded_.reserve(shape.escaped_string_bytes);
  PunchSink sink{texts_, numbers_, decoded_, {}};
  AbiRequest request;
  if (!read_request(request_text, sink, request)) return false;
  sink.scratch = {};
  records_as_ids_ = request.records_as_ids;
  const SessionOptions options = session_options_from_request(request);

  // Zero or negative rounding leaves the timestamps viewing the request or the decoded block.
  if (options.rounding_minutes > 0 && !texts_.empty()) {
    std::size_t total = 0, longest = 0;
    for (const auto& text : texts_) {
      // Adds two spare bytes per text. Three timestamps of 19 bytes give a total of 63, and the
      // gate is asked for 63 + 4 * 21 = 147 bytes.
      total += text.timestamp.size() + 2;
      longest = std::max(longest, text.timestamp.size());
    }
    // The rounded texts, each at most a byte longer, and one text's copies.
    if (gate != nullptr && !gate(total + 4 * (longest + 2))) return false;
    // Reserved once for all the texts, because the punches are about to view this block.
    rounded_.reserve(total);
    for (auto& text : texts_) {
      const std::string rounded = rounded_timestamp(std::string(text.timestamp), options.rounding_minutes);
      // Never taken (a rounded text is at most a byte longer), but a block
      // that moved would leave the views behind it dangling.
      if (rounded_.capacity() - rounded_.size() < rounded.size()) return false;
      // The view is set on the free space just past the current end, and the append below fills
      // exactly those bytes.
      text.timestamp = std::string_view(rounded_.data() + rounded_.size(), rounded.size());
      rounded_ += rounded;
    }
  }

  // Uses the number of punches actually read, not the higher bound from measuring.
  if (gate != nullptr && !gate(SessionPlan::working_bytes(texts_.size()))) return false;
  // The plan's records are positions in texts_, so neither texts_ nor numbers_ may be reordered
  // from here on.
  plan_.emplace(texts_, options);
  return true;
}

std::size_t JsonSessionsCall::write_reply(char* buffer) const {
  JsonWriter out(buffer);
  out.raw('[');
  // Without a successful run there is no plan, and the reply is the empty array [].
  const std::size_t count = plan_ ? plan_->size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out.raw(',');
    const PlannedSession session = plan_->session(i);
    const SessionFields fields{session.minutes,   session.user_id,   session.session_date,
                               session.check_in,  session.check_out, session.overnight,
                               false,             session.missing_out, session.needs_admin_review};
    write_session(out, fields, [&] {
      bool first = true;
      // m is a punch's position in the request, which finds both its texts and its numbers.
      for (const std::size_t m : session.records) {
        if (!first) out.raw(',');
        first = false;
        // The short form writes bare ids, such as [7,8], where the long form repeats each punch as
        // an object.
        if (records_as_ids_) {
          out.integer(numbers_[m].id);
        } else {
          write_punch(out, numbers_[m].id, texts_[m].user_id, texts_[m].timestamp, numbers_[m].punch);
        }
      }
    });
  }
  out.raw(']');
  return out.size();
}

// Runs without a gate and returns nothing for a refused request. The reply is sized by
// reply_length() before it is filled, as the writer does not check bounds; the call object holds
// views of request_text only until this function returns.
std::optional<std::string> compute_sessions_json(std::string_view request_text) {
  JsonSessionsCall call;
  if (!call.run(request_text, nullptr)) return std::nullopt;
  std::string reply(call.reply_length(), '\0');
  call.write_reply(reply.data());
  return reply;
}

}  // namespace mt::session_core
