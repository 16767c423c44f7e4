// Session pairing: a list of raw punches becomes attendance sessions.
//
// The whole input is the punch list and one options record, the whole output a
// list of sessions; nothing is read from or written to anywhere else, and no
// state is kept between calls, so calls may run concurrently. The same code is
// built into both programs and into the interface's WebAssembly module, which
// is why it never throws, never aborts and reports no errors: every input,
// however odd, yields a list.
//
// Timestamps are local wall-clock texts "YYYY-MM-DD HH:MM:SS" (a "T" in place
// of the blank is read too). A text that reads in neither form is unreadable:
// it is never dropped as a near-duplicate, never passes a span or pairing test
// and counts 0 minutes wherever its "HH:MM" part does not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mt::session_core {

// One input punch. `id` and `punch` are carried through, never read.
struct CorePunch {
  std::int64_t id = 0;
  std::string user_id;    // punches are grouped by this exact text
  std::string timestamp;  // rewritten when rounding is on
  std::int64_t punch = 0;

  friend bool operator==(const CorePunch&, const CorePunch&) = default;
};

// One output session; timestamps are the punch texts after rounding.
struct CoreSession {
  std::optional<std::int64_t> minutes;  // absent without check-out
  std::string user_id;
  std::string session_date;  // business date of the check-in, else its first ten characters
  std::vector<CorePunch> records;  // in the order of their timestamps (timestamp_text_before)
  std::optional<std::string> check_in;   // always present in what the library returns
  std::optional<std::string> check_out;  // absent for an unpaired check-in
  bool overnight = false;    // check-in and check-out dates differ
  bool missing_in = false;   // always false in what the library returns
  bool missing_out = false;  // check-in without check-out
  bool needs_admin_review = false;  // unpaired check-in followed by another punch of its day group

  friend bool operator==(const CoreSession&, const CoreSession&) = default;
};

struct SessionOptions {
  // Business-day mode needs all three of these; any two alone do nothing.
  std::optional<std::int64_t> business_day_start_minutes;  // opening, minutes after midnight
  std::optional<std::int64_t> business_day_end_minutes;    // closing; not after opening = next day
  std::optional<std::int64_t> capture_buffer_minutes;      // grace before opening and after closing
  std::optional<std::int64_t> max_session_minutes;         // longest session; wins over the hours
  std::int64_t max_session_hours = 11;  // used without minutes and without a business day; capped at 11
  std::int64_t rounding_minutes = 0;    // 0 or less: no rounding

  bool has_business_day() const {
    return business_day_start_minutes && business_day_end_minutes && capture_buffer_minutes;
  }
};

// Pairs the punches (the call owns them) into sessions ordered by check-in
// time, either spelling; sessions of different employees with equal check-in
// times come in no defined order.
std::vector<CoreSession> pair_punches_into_sessions(std::vector<CorePunch> punches, const SessionOptions& options);

// The longest session the options allow, in minutes (at least 1).
std::int64_t max_session_minutes(const SessionOptions& options);

// The business date "YYYY-MM-DD" a punch belongs to; none outside business-day
// mode, for unreadable texts and for punches in no capture window.
std::optional<std::string> place_punch_in_business_day(std::string_view timestamp, const SessionOptions& options);

// Orders timestamp texts as if a "T" between date and time were the blank:
// for texts of either stored spelling the order of the moments they name,
// otherwise the byte order of that same spelling. One moment in both
// spellings is neither first.
bool timestamp_text_before(std::string_view a, std::string_view b);

// Minutes after midnight from the "HH:MM" part (characters 12 to 16); a piece
// that does not read as a signed integer counts 0.
std::int64_t minute_of_day(std::string_view timestamp);

// Whole minutes from a to b, half a minute rounding up, never negative; 0 when
// either does not read.
std::int64_t minutes_between_timestamps(std::string_view a, std::string_view b);

}  // namespace mt::session_core
