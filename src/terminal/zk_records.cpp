/*
 * Turns the binary user and punch tables of a terminal into records, and writes single user
 * records back. A read fetches the tables over the connection, settles the record width from the
 * table's size field, the hint and the terminal's counts, and then steps through the bytes that
 * really arrived. Users are decoded first because 8-byte punches carry just a slot number, which
 * the user list turns into a user id. Punches go through one visitor that hands short-lived views
 * to a sink; the list-returning decoder is that visitor with a collecting sink. No state is kept
 * between calls.
 */
#include "terminal/zk_records.hpp"

#include "core/text_encoding.hpp"
#include "terminal/terminal_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

namespace mt::terminal {
namespace {

// Serves twice: finding it anywhere in a log points to 40-byte records, and finding it at a
// record's position makes the decoder skip it.
constexpr std::array<std::uint8_t, 9> kSeparator{0xFF, '2', '5', '5', 0, 0, 0, 0, 0};

// The `width` bytes at `at`, when the span holds them all; counted without
// wrapping, so a position past the end holds nothing.
std::optional<std::span<const std::uint8_t>> record_at(std::span<const std::uint8_t> records, std::size_t at,
                                                       std::size_t width) {
  if (at > records.size() || records.size() - at < width) return std::nullopt;
  return records.subspan(at, width);
}

// Callers read only fields inside a record whose length they checked.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  // Low byte first: the bytes 0x34 0x12 read as 0x1234, which is 4660.
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened before its shift; a plain byte would be promoted to int, where a shift by
  // 24 can reach the sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string text_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  return decode_terminal_text(b.subspan(at, width));
}

// The returned string is built before the temporary from text_at dies, so the result does not
// refer to it.
std::string trimmed_text_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  return std::string(trim_unicode_white_space(text_at(b, at, width)));
}

// A hint of a user width counts only where the stated size agrees with it:
// alone it settles the width, and when the size fits both widths it is kept
// as the fallback.
struct UserHint {
  std::optional<unsigned> settled;
  std::optional<unsigned> fallback;
};

// At most one of the two fields is set. With hint 28, a size of 56 settles 28 because 72 does not
// divide it; 504 is both 18 * 28 and 7 * 72, so 28 becomes the fallback; 144 is no multiple of 28,
// so the hint is dropped.
UserHint weigh_user_hint(std::uint32_t size, std::optional<unsigned> hint) {
  if (!hint || (*hint != 28 && *hint != 72) || size % *hint != 0) return {};
  const unsigned other = *hint == 28 ? 72 : 28;
  if (size % other != 0) return {hint, std::nullopt};
  return {std::nullopt, hint};
}

// The rules run from strongest to weakest: a settled hint, the size divided by the user count, the
// fallback hint, then divisibility of the real length. For size 504 with hint 28 and 7 users, the
// count gives 504 / 7 = 72 and overrules the hint. The result is 28 or 72 in each case, which
// decode_terminal_record relies on.
unsigned user_width(std::uint32_t size, std::size_t records_length, std::optional<unsigned> hint,
                    const std::optional<TerminalSizes>& sizes) {
  const UserHint weighed = weigh_user_hint(size, hint);
  if (weighed.settled) return *weighed.settled;
  const std::optional<unsigned> fallback = weighed.fallback;
  if (sizes && sizes->users != 0 && size % sizes->users == 0) {
    const std::uint32_t quotient = size / sizes->users;
    // Another quotient means the count and the size do not describe the same table, so the weaker
    // rules below decide.
    if (quotient == 28 || quotient == 72) return quotient;
  }
  if (fallback) return *fallback;
  return records_length != 0 && records_length % 28 == 0 ? 28 : 72;
}

// The result may be something other than 8, 16 or 40, and visit_attendance_table treats such a
// width as a 40-byte layout. For example, 4900 bytes for 100 punches give 49, a 40-byte record
// plus its 9-byte separator.
std::uint32_t attendance_width(std::uint32_t size, std::span<const std::uint8_t> records,
                               std::optional<unsigned> hint, const std::optional<TerminalSizes>& sizes) {
  if (hint && *hint >= 8 && size % *hint == 0) return *hint;
  if (sizes && sizes->records != 0 && size % sizes->records == 0) {
    const std::uint32_t quotient = size / sizes->records;
    // Quotients below 8 are raised to 8, the smallest record, so a size field of zero cannot
    // produce a zero width.
    return quotient < 9 ? 8 : quotient;
  }
  if (std::search(records.begin(), records.end(), kSeparator.begin(), kSeparator.end()) != records.end()) return 40;
  // Lengths that are multiples of 16 are multiples of 8 too, so 16 has to be tested first.
  if (records.size() % 16 == 0) return 16;
  return 8;
}

// The labels have static storage, so the returned view stays valid after the call.
std::string_view punch_label_text(std::uint8_t punch) {
  static constexpr std::string_view kLabels[] = {"check-in",  "check-out",   "break-out",
                                                 "break-in", "overtime-in", "overtime-out"};
  return punch < 6 ? kLabels[punch] : "unknown";
}

// The packed time as format_timestamp writes it, into `out`.
std::string_view terminal_time_text(std::uint32_t packed, std::array<char, 19>& out) {
  const DateTime t = decode_terminal_time(packed);
  const auto put = [&](std::size_t at, int value, int digits) {
    // Digits are filled from the right, which pads with zeros: 7 in two digits becomes "07". The
    // largest packed value falls in the year 2133, so four digits suffice for the year.
    for (int i = digits - 1; i >= 0; --i, value /= 10) out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(0, t.date.year, 4);
  out[4] = '-';
  put(5, t.date.month, 2);
  out[7] = '-';
  put(8, t.date.day, 2);
  out[10] = ' ';
  put(11, t.hour, 2);
  out[13] = ':';
  put(14, t.minute, 2);
  out[16] = ':';
  put(17, t.second, 2);
  return {out.data(), out.size()};
}

// A user number as decimal text, into `out`.
std::string_view number_text(std::uint32_t value, std::array<char, 10>& out) {
  // The largest 32-bit value, 4294967295, has exactly ten digits, so the buffer fits and the
  // conversion cannot run out of room.
  const auto written = std::to_chars(out.data(), out.data() + out.size(), value);
  return {out.data(), static_cast<std::size_t>(written.ptr - out.data())};
}

// A text field read as decode_terminal_text reads it. Most are plain ASCII,
// which reads as itself, so they are viewed where they lie; `decoded` holds
// any other.
std::string_view field_text(std::span<const std::uint8_t> field, std::string& decoded) {
  const auto end = std::find(field.begin(), field.end(), static_cast<std::uint8_t>(0));
  const auto text = field.first(static_cast<std::size_t>(end - field.begin()));
  if (std::all_of(text.begin(), text.end(), [](std::uint8_t byte) { return byte < 0x80; })) {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
  }
  decoded = decode_terminal_text(field);
  return decoded;
}

// Collects the punches a table gives as records.
class PunchList final : public PunchSink {
 public:
  void expect(std::size_t punches) override { records.reserve(punches); }
  // The texts are copied because the visitor reuses the buffers behind the views for the next
  // punch.
  void add(const PunchView& p) override {
    records.push_back(AttendanceRecord{std::string(p.timestamp), std::string(p.user_id), p.status, p.punch,
                                       std::string(p.punch_label), std::string(p.device_serial)});
  }
  std::vector<AttendanceRecord> records;
};

void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// At most `width` bytes of `text`, never ending inside a character: a
// character the field cannot hold whole is left out.
void put_text(Bytes& b, std::size_t at, std::size_t width, std::string_view text) {
  // Cutting by bytes can split the last character. Seven ASCII letters followed by a two-byte
  // letter, cut to 8 bytes, end in half a character; the loop drops that half, keeps 7 bytes and
  // leaves the eighth as the caller's zero fill.
  std::string_view kept = text.substr(0, std::min(width, text.size()));
  while (!kept.empty() && decode_utf8(kept).had_errors) kept.remove_suffix(1);
  std::copy(kept.begin(), kept.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

// The offsets mirror decode_terminal_record and must change together with it. Bytes not assigned
// here, such as 20, 22 and 23 in the short layout, stay zero. A width other than 28 yields the
// 72-byte layout.
Bytes encode_terminal_record(const UserRecord& user, unsigned width) {
  Bytes r(width == 28 ? 28 : 72, 0);
  const std::string_view name = trim_unicode_white_space(user.name);
  put_u16(r, 0, user.uid);
  r[2] = user.privilege;
  if (width == 28) {
    put_text(r, 3, 5, user.password);
    put_text(r, 8, 8, name);
    put_u32(r, 16, user.card);
    r[21] = read_decimal<std::uint8_t>(user.group_id).value_or(0);
    put_u32(r, 24, read_decimal<std::uint32_t>(user.user_id).value_or(0));
  } else {
    put_text(r, 3, 8, user.password);
    put_text(r, 11, 24, name);
    put_u32(r, 35, user.card);
    put_text(r, 40, 7, user.group_id);
    put_text(r, 48, 24, user.user_id);
  }
  return r;
}

Result<UserRecord> decode_terminal_record(std::span<const std::uint8_t> r, unsigned width) {
  if (width != 28 && width != 72) return fail("no user record layout of " + std::to_string(width) + " bytes");
  if (r.size() < width)
    return fail("user record of " + std::to_string(r.size()) + " bytes is shorter than " + std::to_string(width));
  UserRecord user;
  user.uid = u16_at(r, 0);
  user.privilege = r[2];
  if (width == 28) {
    user.password = text_at(r, 3, 5);
    user.name = trimmed_text_at(r, 8, 8);
    user.card = u32_at(r, 16);
    user.group_id = std::to_string(r[21]);
    user.user_id = std::to_string(u32_at(r, 24));
  } else {
    user.password = text_at(r, 3, 8);
    user.name = trimmed_text_at(r, 11, 24);
    user.card = u32_at(r, 35);
    user.group_id = trimmed_text_at(r, 40, 7);
    user.user_id = text_at(r, 48, 24);
  }
  // A terminal user enrolled without a name still needs one to be told apart.
  if (user.name.empty()) user.name = "NN-" + user.user_id;
  return user;
}

// Undoes a mixed-radix count: 2678400 is 31 days in seconds and 32140800 is twelve such months.
// The value 776520000 holds 8987 whole days, giving day 8987 % 31 + 1 = 29, month 289 % 12 + 1 = 2
// and year 2000 + 24, with 12:00:00 left over.
DateTime decode_terminal_time(std::uint32_t v) {
  DateTime t;
  t.second = static_cast<int>(v % 60);
  t.minute = static_cast<int>((v / 60) % 60);
  t.hour = static_cast<int>((v / 3600) % 24);
  t.date.day = static_cast<int>((v / 86400) % 31 + 1);
  t.date.month = static_cast<int>((v / 2678400) % 12 + 1);
  t.date.year = static_cast<int>(v / 32140800 + 2000);
  // The packing counts every month as 31 days; days past a month's end fall
  // back to its last day.
  t.date.day = std::min(t.date.day, days_in_month(t.date.year, t.date.month));
  return t;
}

// Counts 372 days to a year and 31 to a month, as decode_terminal_time expects: 2024-02-29 gives
// 24 * 372 + 31 + 28 = 8987 days. The year must be 2000 or later, since the result is unsigned.
std::uint32_t encode_terminal_time(const DateTime& v) {
  const std::uint32_t days = static_cast<std::uint32_t>((v.date.year - 2000) * 372 + (v.date.month - 1) * 31 +
                                                        (v.date.day - 1));
  return days * 86400u + static_cast<std::uint32_t>(v.hour * 3600 + v.minute * 60 + v.second);
}

std::string punch_label_of(std::uint8_t punch) { return std::string(punch_label_text(punch)); }

Result<std::vector<UserRecord>> decode_user_table(std::span<const std::uint8_t> table, std::optional<unsigned> hint,
                                                  const std::optional<TerminalSizes>& sizes) {
  std::vector<UserRecord> users;
  if (table.size() < 5) return users;
  // The stated size helps choose the width but does not bound the reads; the loop goes by the
  // bytes present.
  const std::uint32_t size = u32_at(table, 0);
  const auto records = table.subspan(4);
  const unsigned width = user_width(size, records.size(), hint, sizes);
  users.reserve(records.size() / width);
  for (std::size_t at = 0; auto r = record_at(records, at, width); at += width) {
    auto user = decode_terminal_record(*r, width);
    if (!user) return fail(std::move(user).error());
    users.push_back(std::move(*user));
  }
  return users;
}

void visit_attendance_table(std::span<const std::uint8_t> table, std::optional<unsigned> hint,
                            const std::optional<TerminalSizes>& sizes, const std::vector<UserRecord>& users,
                            std::string_view serial, PunchSink& sink) {
  if (table.size() < 4) return;
  const std::uint32_t size = u32_at(table, 0);
  const auto records = table.subspan(4);
  const std::uint32_t width = attendance_width(size, records, hint, sizes);
  // Both buffers are shared by all punches of the call, so each punch overwrites the texts of the
  // one before. A sink that keeps a text must copy it.
  std::array<char, 19> stamp;
  std::array<char, 10> digits;
  const auto hand_on = [&](std::uint32_t time, std::string_view user_id, std::uint8_t status, std::uint8_t punch) {
    sink.add(PunchView{terminal_time_text(time, stamp), user_id, status, punch, punch_label_text(punch), serial});
  };
  if (width == 8) {
    // The first user holding a slot names its punches.
    std::unordered_map<std::uint16_t, std::string_view> owners;
    // emplace leaves an existing entry alone, which is what makes the first user win. The views
    // point into `users`, which must stay unchanged during the visit.
    for (const auto& user : users) owners.emplace(user.uid, user.user_id);
    sink.expect(records.size() / 8);
    for (std::size_t at = 0; auto r = record_at(records, at, 8); at += 8) {
      const std::uint16_t uid = u16_at(*r, 0);
      auto owner = owners.find(uid);
      // A slot without a known user is reported under its own number, so the punch is not lost.
      hand_on(u32_at(*r, 3), owner != owners.end() ? owner->second : number_text(uid, digits), (*r)[2], (*r)[7]);
    }
  } else if (width == 16) {
    sink.expect(records.size() / 16);
    for (std::size_t at = 0; auto r = record_at(records, at, 16); at += 16)
      hand_on(u32_at(*r, 4), number_text(u32_at(*r, 0), digits), (*r)[8], (*r)[9]);
  } else {
    // The stride of a log with a separator before every record also steps
    // over the next separator, so after the last record the position lies
    // past the end of the log: there nothing remains, it does not wrap.
    const std::size_t stride = std::max<std::size_t>(width, 40);
    sink.expect(records.size() / stride);
    std::string decoded;
    for (std::size_t p = 0; record_at(records, p, 40); p += stride) {
      // Comparing nine bytes stays within the log because the loop condition has just found 40
      // bytes at `p`.
      if (std::equal(kSeparator.begin(), kSeparator.end(), records.begin() + static_cast<std::ptrdiff_t>(p))) {
        // Skipping the separator uses up 9 bytes, so 49 must remain for the dereference below to
        // find a whole record. In a 98-byte log of two separated records at stride 40, `p` goes 0
        // to 9, then 49 to 58, and ends at 98; at stride 49 it goes from 9 straight to 58.
        if (!record_at(records, p, 49)) break;
        p += kSeparator.size();
      }
      const auto r = *record_at(records, p, 40);
      std::string_view user_id = field_text(r.subspan(2, 24), decoded);
      // This layout carries the user id itself, so the slot number is used just when that text is
      // empty, without a look at `users`.
      if (user_id.empty()) user_id = number_text(u16_at(r, 0), digits);
      hand_on(u32_at(r, 27), user_id, r[26], r[31]);
    }
  }
}

Result<std::vector<AttendanceRecord>> decode_attendance_table(std::span<const std::uint8_t> table,
                                                              std::optional<unsigned> hint,
                                                              const std::optional<TerminalSizes>& sizes,
                                                              const std::vector<UserRecord>& users,
                                                              const std::string& serial) {
  PunchList punches;
  visit_attendance_table(table, hint, sizes, users, serial, punches);
  // `records` is a member, not a local variable, so without the explicit move the whole list would
  // be copied.
  return std::move(punches.records);
}

Result<std::vector<UserRecord>> read_terminal_users(TerminalConnection& connection, std::optional<unsigned> hint) {
  auto table = read_user_buffer(connection);
  if (!table) return fail(std::move(table).error());
  if (table->size() < 5) return std::vector<UserRecord>{};
  // The counts are asked only when the hint leaves the width open; a failed
  // query just leaves the decision to the other rules.
  std::optional<TerminalSizes> sizes;
  // Applies the same weighing as user_width, where a settled hint returns before the counts are
  // looked at. The length check above guarantees the four bytes read here.
  if (!weigh_user_hint(u32_at(*table, 0), hint).settled) {
    if (auto counts = read_terminal_sizes(connection)) sizes = *counts;
  }
  return decode_user_table(*table, hint, sizes);
}

// A failure to read the users or the log ends the call, while failed counts merely leave `sizes`
// empty. The counts are asked for here even if read_terminal_users asked too, because that
// function does not hand its own on.
Result<PunchLog> read_terminal_punch_log(TerminalConnection& connection) {
  auto users = read_terminal_users(connection, std::nullopt);
  if (!users) return fail(std::move(users).error());
  std::optional<TerminalSizes> sizes;
  if (auto counts = read_terminal_sizes(connection)) sizes = *counts;
  auto table = read_attendance_buffer(connection);
  if (!table) return fail(std::move(table).error());
  return PunchLog{std::move(*table), sizes, std::move(*users)};
}

// The hint concerns the punch width only; the user table behind the log is read without one.
Result<std::vector<AttendanceRecord>> read_terminal_attendance(TerminalConnection& connection,
                                                               std::optional<unsigned> hint,
                                                               const std::string& serial) {
  auto log = read_terminal_punch_log(connection);
  if (!log) return fail(std::move(log).error());
  return decode_attendance_table(log->table, hint, log->sizes, log->users, serial);
}

}  // namespace mt::terminal
