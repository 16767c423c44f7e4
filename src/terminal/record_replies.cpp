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

// The get_attendance reply, one punch at a time.
class AttendanceReply final : public PunchSink {
 public:
  // `serial_bytes`: the length of the serial every punch carries.
  explicit AttendanceReply(std::size_t serial_bytes) : serial_bytes_(serial_bytes) { out_.begin_array(); }

  // Room for the most punches the log can hold, each with a user number of
  // up to 24 bytes: a large reply lies in pages of its own, so room it never
  // fills costs nothing, and it is never moved while it grows.
  void expect(std::size_t punches) override {
    out_.reserve(2 + punches * (kPunchFrame + kLongestTexts + serial_bytes_));
  }

  void add(const PunchView& p) override {
    static const JsonKey timestamp("timestamp"), user_id("user_id"), status("status"), punch("punch"),
        punch_label("punch_label"), device_serial("device_serial");
    out_.begin_object()
        .key(timestamp).text(p.timestamp)
        .key(user_id).text(p.user_id)
        .key(status).number(std::int64_t{p.status})
        .key(punch).number(std::int64_t{p.punch})
        .key(punch_label).text(p.punch_label)
        .key(device_serial).text(p.device_serial)
        .end_object();
  }

  std::string take() {
    out_.end_array();
    return out_.take();
  }

 private:
  // Keys, quotes, separators and two numbers of up to three digits; then the
  // timestamp, a user number and the longest label.
  static constexpr std::size_t kPunchFrame = 96;
  static constexpr std::size_t kLongestTexts = 19 + 24 + 12;

  std::size_t serial_bytes_;
  JsonWriter out_;
};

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

std::string attendance_reply_text(const PunchLog& log, std::optional<unsigned> hint, std::string_view serial) {
  AttendanceReply reply(serial.size());
  visit_attendance_table(log.table, hint, log.sizes, log.users, serial, reply);
  return reply.take();
}

std::string attendance_reply_text(std::span<const PunchView> punches) {
  AttendanceReply reply(punches.empty() ? 0 : punches.front().device_serial.size());
  reply.expect(punches.size());
  for (const auto& punch : punches) reply.add(punch);
  return reply.take();
}

}  // namespace mt::terminal
