// The replies of get_users and get_attendance: a terminal's users and punches
// written straight into JSON text, one record after another, with no value
// built first (a terminal's log runs to a hundred thousand punches). The text
// is what the JSON library writes for the same records as objects (keys in
// the order below, numbers as numbers, invalid UTF-8 as U+FFFD):
//
//   [{"uid":1,"user_id":"1001","name":"Amal","privilege":0,"password":"","group_id":"1","card":0}]
//   [{"timestamp":"2024-03-05 08:01:09","user_id":"1001","status":1,"punch":0,
//     "punch_label":"check-in","device_serial":"SN1"}]
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "terminal/zk_records.hpp"

namespace mt::terminal {

std::string users_reply_text(std::span<const UserRecord> users);

// The punches of a log as the decoder hands them on, written as they come:
// no list of records is built on the way.
std::string attendance_reply_text(const PunchLog& log, std::optional<unsigned> hint, std::string_view serial);
std::string attendance_reply_text(std::span<const PunchView> punches);

}  // namespace mt::terminal
