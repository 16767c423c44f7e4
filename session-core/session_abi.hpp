// The JSON call interface of the pairing library: one UTF-8 JSON request in,
// one UTF-8 JSON reply out. The WebAssembly module's exports and the native
// tests both go through here, so the two builds answer alike.
//
// Request: {"punches": [{"id", "user_id", "timestamp", "punch"}, ...],
//           "rounding_minutes", "max_session_hours",
//           optional "business_day_start_minutes", "business_day_end_minutes",
//           "capture_buffer_minutes", "max_session_minutes"}
// An absent (or null) optional key leaves that option unset. Unknown keys are
// ignored; a repeated key counts with its last value, as in the interface's
// own JSON reader. An optional "records_as_ids": true asks for each session's
// records as their ids alone: the interface holds the punches already, and
// tens of thousands written out again were most of the reply.
//
// Reply: an array with one object per session, keys as in CoreSession;
// absent optionals are written as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session-core/session_core.hpp"
#include "session-core/session_plan.hpp"

namespace mt::session_core {

struct AbiRequest {
  std::vector<CorePunch> punches;
  std::int64_t rounding_minutes = 0;
  std::int64_t max_session_hours = 11;
  std::optional<std::int64_t> business_day_start_minutes;
  std::optional<std::int64_t> business_day_end_minutes;
  std::optional<std::int64_t> capture_buffer_minutes;
  std::optional<std::int64_t> max_session_minutes;
  bool records_as_ids = false;
};

// None when the text is not JSON, not an object, lacks or mistypes
// `punches`, `rounding_minutes` or `max_session_hours`, mistypes an optional
// key, or holds a punch without its four keys of the right types.
std::optional<AbiRequest> parse_abi_request(std::string_view json);

SessionOptions session_options_from_request(const AbiRequest& request);

// Writes the reply for `sessions` into `out`, or only measures it when `out`
// is null; returns its length in bytes.
std::size_t write_sessions_json(const std::vector<CoreSession>& sessions, char* out);

// The whole call: request text to reply text; none when the request is refused.
std::optional<std::string> compute_sessions_json(std::string_view request);

// Asked before each step of a call with the most heap that step can take;
// false refuses the request. The WebAssembly module reserves that memory
// here, so that no allocation of the step can fail.
using MemoryGate = bool (*)(std::size_t bytes);

// The whole call in steps, for a caller that puts the reply into a block of
// its own. The punch texts stay views of the request (or of this call, for
// the few that hold an escape or were rounded) and the reply is written from
// the plan, so the call holds little beside the request and the reply.
class JsonSessionsCall {
 public:
  // Reads and pairs; false when the request is refused, by the reader or by
  // the gate. The request text must outlive the call.
  bool run(std::string_view request, MemoryGate gate);
  std::size_t reply_length() const { return write_reply(nullptr); }
  // Writes the reply (reply_length() bytes) into `out`; with null, only measures.
  std::size_t write_reply(char* out) const;

  struct Numbers {
    std::int64_t id = 0;
    std::int64_t punch = 0;
  };

 private:
  std::vector<PunchText> texts_;
  std::vector<Numbers> numbers_;
  std::string decoded_;  // escaped texts, decoded; reserved up front, so views stay valid
  std::string rounded_;  // rounded timestamps; likewise
  std::optional<SessionPlan> plan_;
  bool records_as_ids_ = false;
};

}  // namespace mt::session_core
