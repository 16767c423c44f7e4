#include "terminal/record_replies.hpp"

#include "dispatch/json_writer.hpp"

namespace mt::terminal {
namespace {

// Room for a whole reply at once: the records' texts as they are plus what
// every record writes around them (keys, quotes, numbers of at most ten
// digits). Only texts that need escaping can outgrow it.
template <class Record, class Texts>
std::size_t reply_size(std::span<const Record> records, std::size_t frame, Texts texts) {
  std::size_t size = 2;
  for (const auto& record : records) size += frame + texts(record);
  return size;
}

}  // namespace

std::string users_reply_text(std::span<const UserRecord> users) {
  static const JsonKey uid("uid"), user_id("user_id"), name("name"), privilege("privilege"), password("password"),
      group_id("group_id"), card("card");
  JsonWriter out;
  out.reserve(reply_size(users, 104, [](const UserRecord& user) {
    return user.user_id.size() + user.name.size() + user.password.size() + user.group_id.size();
  }));
  out.begin_array();
  for (const auto& user : users) {
    out.begin_object()
        .key(uid).number(std::int64_t{user.uid})
        .key(user_id).text(user.user_id)
        .key(name).text(user.name)
        .key(privilege).number(std::int64_t{user.privilege})
        .key(password).text(user.password)
        .key(group_id).text(user.group_id)
        .key(card).number(std::int64_t{user.card})
        .end_object();
  }
  out.end_array();
  return out.take();
}

std::string attendance_reply_text(std::span<const AttendanceRecord> punches) {
  static const JsonKey timestamp("timestamp"), user_id("user_id"), status("status"), punch("punch"),
      punch_label("punch_label"), device_serial("device_serial");
  JsonWriter out;
  out.reserve(reply_size(punches, 96, [](const AttendanceRecord& record) {
    return record.timestamp.size() + record.user_id.size() + record.punch_label.size() + record.device_serial.size();
  }));
  out.begin_array();
  for (const auto& record : punches) {
    out.begin_object()
        .key(timestamp).text(record.timestamp)
        .key(user_id).text(record.user_id)
        .key(status).number(std::int64_t{record.status})
        .key(punch).number(std::int64_t{record.punch})
        .key(punch_label).text(record.punch_label)
        .key(device_serial).text(record.device_serial)
        .end_object();
  }
  out.end_array();
  return out.take();
}

}  // namespace mt::terminal
