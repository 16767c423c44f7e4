// The session-pairing library's interface as the unscheduled pass uses it:
// punches in, sessions out, no database and no clock.
//
// MERGE SEAM: the engine is built here before the pairing library joins the
// build. These declarations mirror the library's own; when it is linked, this
// header becomes an include of the library's header (with using-declarations
// into mt::session_core if its namespace differs) and session_pairing.cpp, a
// minimal stand-in, is deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mt::session_core {

struct CorePunch {
  std::int64_t id = 0;
  std::string user_id;
  std::string timestamp;
  std::int64_t punch = 0;
};

struct SessionOptions {
  std::optional<std::int64_t> business_day_start_minutes;
  std::optional<std::int64_t> business_day_end_minutes;
  std::optional<std::int64_t> capture_buffer_minutes;
  std::optional<std::int64_t> max_session_minutes;
  std::int64_t max_session_hours = 11;
  std::int64_t rounding_minutes = 0;
};

struct CoreSession {
  std::optional<std::int64_t> minutes;
  std::string user_id;
  std::string session_date;
  std::vector<CorePunch> records;
  std::optional<std::string> check_in;
  std::optional<std::string> check_out;
  bool overnight = false;
  bool missing_in = false;
  bool missing_out = false;
  bool needs_admin_review = false;
};

std::vector<CoreSession> pair_punches_into_sessions(std::vector<CorePunch> punches, const SessionOptions& options);

}  // namespace mt::session_core
