// Lenient readers of the clock texts that the hours view and the data-quality
// scan meet in stored sessions and punches. They differ from the engine's
// `parse_shift_time` on purpose: these take a fixed-width "HH:MM" or
// "HH:MM:SS" (and timestamps with a "T", without seconds or with fractions),
// because they read whatever a writer stored, while the engine reads only the
// shift catalogue's own forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.hpp"

namespace mt::engine {

// Trimmed; exactly 5 bytes read as "HH:MM", 8 bytes or more have their first
// 8 read as "HH:MM:SS"; seconds of the day, or none.
std::optional<std::int64_t> parse_time_of_day(std::string_view text);

// Trimmed, every "T" made a blank, 16 bytes completed with ":00"; the first
// 19 bytes read as "YYYY-MM-DD HH:MM:SS", or none when shorter.
std::optional<DateTime> parse_clock_timestamp(std::string_view text);

// Whether the stored time `a` comes before `b`. Sessions paired from USB files
// keep the file's "T" spelling: times go by their moment, and by their text
// when they fall on the same second or one of them does not read.
bool earlier_time(std::string_view a, std::string_view b);

// Minutes from start to end of a shift, seconds dropped; an unreadable start
// counts as 09:00 and end as 17:00; an end not after the start is on the next
// day, so equal times give a whole day.
std::int64_t shift_length_minutes(std::string_view start, std::string_view end);

// The date `days` away from the "YYYY-MM-DD" text `date`; none when it does
// not read.
std::optional<std::string> date_moved(std::string_view date, int days);

}  // namespace mt::engine
