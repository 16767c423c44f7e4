/*
 * Reads a terminal's user and punch tables in bulk and works out which record width fits each.
 * Every candidate width gets a score from 0 to 1, a weighted sum of the shares of records whose
 * fields look plausible at that width, and pick_best_width and width_confidence turn the scores
 * into a width and a trust level. The user width has to be settled first, because the punch scores
 * look up their user numbers among the users decoded at that width. Failed reads become empty
 * data, which scores 0 everywhere and ends as width 0 with low confidence.
 */
#include "terminal/layout_probe.hpp"

#include <algorithm>

#include "terminal/terminal_text.hpp"

namespace mt::terminal {
namespace {

// score_long_punches steps over these nine bytes wherever they stand in place of a record.
constexpr std::uint8_t kRecordMarker[9] = {0xFF, '2', '5', '5', 0, 0, 0, 0, 0};
constexpr std::uint16_t kPrepareDataReply = CMD_PREPARE_DATA;
constexpr std::uint16_t kDataReply = CMD_DATA;

// Low byte first: 0x34 0x12 reads as 0x1234. There is no bounds check, so the caller's record must
// reach at least to at + 1.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  // The top byte is widened to unsigned before the shift; as a plain int, a value of 0x80 or more
  // would land in the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

bool printable(std::span<const std::uint8_t> field) {
  return classify_text_field(field) == TextFieldClass::printable;
}

// An unsigned 32-bit decimal: an optional "+", digits only, no overflow.
std::optional<std::uint32_t> read_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so the value is below 2^32 before each multiplication and the
    // 64-bit sum cannot wrap. 4294967295 passes and 4294967296 gives none.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// n must not be 0; the scorers return before calling this when they have no records.
double share(std::size_t count, std::size_t n) { return static_cast<double>(count) / static_cast<double>(n); }

// Scores the 8- and 16-byte layouts, which keep the same four facts at different offsets. The
// length must be a whole number of records, but that alone does not decide: 48 bytes hold six
// records of 8 or three of 16, so the contents have to.
double score_short_punches(std::span<const std::uint8_t> data, std::span<const UserRecord> users, unsigned width) {
  if (data.empty() || data.size() % width != 0) return 0;
  const bool narrow = width == 8;
  std::vector<std::uint32_t> known;
  for (const UserRecord& user : users) {
    // The 8-byte record names its user by the 16-bit uid, the 16-byte one by a 32-bit number. That
    // number is compared with user_id read as a decimal, so users with any other user_id cannot
    // match at width 16.
    if (narrow) {
      known.push_back(user.uid);
    } else if (auto number = read_u32_decimal(user.user_id)) {
      known.push_back(*number);
    }
  }
  const std::size_t n = data.size() / width;
  std::size_t times = 0, users_known = 0, punches = 0, statuses = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto record = data.subspan(i * width, width);
    if (is_plausible_terminal_time(u32_at(record, narrow ? 3 : 4))) ++times;
    const std::uint32_t user = narrow ? u16_at(record, 0) : u32_at(record, 0);
    if (std::find(known.begin(), known.end(), user) != known.end()) ++users_known;
    if (record[narrow ? 7 : 9] < 6) ++punches;
    if (record[narrow ? 2 : 8] < 6) ++statuses;
  }
  // The weights add up to 1. When no user matches, for instance because the user table could not
  // be read, the score stops at 0.70, below the 0.85 needed for high confidence.
  return 0.40 * share(times, n) + 0.30 * share(users_known, n) + 0.15 * share(punches, n) +
         0.15 * share(statuses, n);
}

double score_long_punches(std::span<const std::uint8_t> data, std::span<const UserRecord> users) {
  std::size_t n = 0, times = 0, users_known = 0, punches = 0, filled = 0, readable = 0;
  std::size_t at = 0;
  // The offset moves only when at least 40 bytes remain, so the subtraction cannot wrap. Unlike
  // the short layouts, the length need not be a multiple of 40: markers may lie between records,
  // and a tail shorter than 40 bytes is ignored.
  while (data.size() - at >= 40) {
    if (std::equal(std::begin(kRecordMarker), std::end(kRecordMarker), data.begin() + at)) {
      at += sizeof kRecordMarker;
      continue;
    }
    const auto record = data.subspan(at, 40);
    at += 40;
    ++n;
    if (is_plausible_terminal_time(u32_at(record, 27))) ++times;
    const auto field = record.subspan(2, 24);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t(0));
    // The id is the text before the first NUL, or all 24 bytes without one. It is compared as
    // text, so "007" does not match "7" here, while the 16-byte layout reads both as 7.
    const std::string user_id = utf8_lossy(field.first(static_cast<std::size_t>(end - field.begin())));
    if (!user_id.empty() &&
        std::any_of(users.begin(), users.end(), [&](const UserRecord& u) { return u.user_id == user_id; }))
      ++users_known;
    if (record[31] < 6) ++punches;
    const auto kind = classify_text_field(field);
    // Empty id fields are left out of the readable share rather than counted against it; when all
    // are empty, that part of the score is 0.
    if (kind != TextFieldClass::empty) ++filled;
    if (kind == TextFieldClass::printable) ++readable;
  }
  if (n == 0) return 0;
  return 0.40 * share(times, n) + 0.30 * share(users_known, n) + 0.15 * share(punches, n) +
         0.15 * (filled == 0 ? 0.0 : share(readable, filled));
}

}  // namespace

TextFieldClass classify_text_field(std::span<const std::uint8_t> bytes) {
  bool any = false;
  // The scan does not stop at a NUL, so a control byte left behind the end of a short text still
  // makes the whole field unprintable.
  for (const std::uint8_t b : bytes) {
    if (b == 0) continue;
    any = true;
    if (b < 0x20 || b == 0x7F) return TextFieldClass::unprintable;
  }
  return any ? TextFieldClass::printable : TextFieldClass::empty;
}

// The packed value counts seconds as if every month had 31 days: 86400 to a day, 2678400 to a
// month, 32140800 to a year, starting at 2000. The remainders keep month and day in range by
// themselves, so the year limit decides, and values below 3246220800 pass.
bool is_plausible_terminal_time(std::uint32_t packed) {
  const std::uint32_t year = packed / 32140800 + 2000;
  const std::uint32_t month = (packed / 2678400) % 12 + 1;
  const std::uint32_t day = (packed / 86400) % 31 + 1;
  return year >= 2000 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

double score_user_width(std::span<const std::uint8_t> data, unsigned width) {
  if (width != 28 && width != 72) return 0;
  // A length that fits only one width settles the matter: 280 bytes are ten records of 28 but no
  // whole number of 72. At 504 bytes both fit, 18 records or 7, and the field checks below decide.
  if (data.empty() || data.size() % width != 0) return 0;
  const bool wide = width == 72;
  const std::size_t n = data.size() / width;
  std::size_t with_uid = 0, with_privilege = 0, named = 0, numbered = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto record = data.subspan(i * width, width);
    if (u16_at(record, 0) != 0) ++with_uid;
    if (record[2] != 0xFF) ++with_privilege;
    // The name is 24 bytes at offset 11 in the wide record and 8 bytes at offset 8 in the narrow
    // one. The user number is text at offset 48 in the wide record, but a 32-bit number at offset
    // 24 in the narrow one.
    if (printable(wide ? record.subspan(11, 24) : record.subspan(8, 8))) ++named;
    if (wide ? printable(record.subspan(48, 24)) : u32_at(record, 24) != 0) ++numbered;
  }
  return 0.35 * share(with_uid, n) + 0.15 * share(with_privilege, n) + 0.30 * share(named, n) +
         0.20 * share(numbered, n);
}

double score_attendance_width(std::span<const std::uint8_t> data, std::span<const UserRecord> users, unsigned width) {
  if (width == 8 || width == 16) return score_short_punches(data, users, width);
  if (width == 40) return score_long_punches(data, users);
  return 0;
}

BestWidth pick_best_width(std::span<const WidthCandidate> candidates) {
  if (candidates.empty()) return {};
  // ">=" lets the later of equal scores win, for the best and the runner-up.
  const WidthCandidate* best = &candidates.front();
  for (const auto& candidate : candidates)
    if (candidate.score >= best->score) best = &candidate;
  const WidthCandidate* runner_up = nullptr;
  for (const auto& candidate : candidates) {
    // Rivals are told apart by width, not by position, so an entry repeating the winning width
    // cannot shrink the margin.
    if (candidate.width == best->width) continue;
    if (runner_up == nullptr || candidate.score >= runner_up->score) runner_up = &candidate;
  }
  BestWidth result;
  // If nothing scored above 0 the tie rule still picks an entry, so its width is replaced by 0 to
  // say that none fits.
  result.width = best->score > 0 ? best->width : 0;
  result.score = best->score;
  result.margin = best->score - (runner_up ? runner_up->score : 0.0);
  return result;
}

std::string_view width_confidence(const BestWidth& best) {
  // A good score is not enough on its own: 0.95 against a runner-up of 0.85 leaves a margin of
  // 0.10 and gives "low".
  return best.width != 0 && best.score >= 0.85 && best.margin >= 0.15 ? "high" : "low";
}

std::vector<UserRecord> decode_users_at_width(std::span<const std::uint8_t> data, unsigned width) {
  std::vector<UserRecord> users;
  // A step of 0 would keep the loop below from ever advancing.
  if (width == 0) return users;
  for (std::size_t at = 0; data.size() - at >= width; at += width) {
    auto user = decode_terminal_record(data.subspan(at, width), width);
    // A width without a user layout decodes no user at all.
    if (!user) break;
    users.push_back(std::move(*user));
  }
  return users;
}

std::string_view free_sizes_shape(std::size_t payload_length) {
  if (payload_length == 0) return "zero";
  // Lengths 1 to 7 are unknown, exactly 8 is truncated8, 9 to 35 are compact, and 36 or more are
  // standard.
  if (payload_length < 8) return "unknown";
  if (payload_length == 8) return "truncated8";
  if (payload_length < 36) return "compact";
  return "standard";
}

// The first reply must have been a full one, at least 9 bytes and not a transfer code, or there is
// nothing to compare with. A first payload of 80 bytes followed by one of 8 gives true. A failed
// second request has an empty payload and so also counts as truncated.
bool sizes_truncate_after_prepare(const TerminalReply& first, const TerminalReply& second) {
  const auto transfer = [](std::uint16_t code) { return code == kPrepareDataReply || code == kDataReply; };
  return first.payload.size() >= 9 && !transfer(first.code) &&
         (transfer(second.code) || second.payload.empty() || second.payload.size() == 8);
}

std::span<const std::uint8_t> without_length_prefix(std::span<const std::uint8_t> buffer) {
  return buffer.size() > 4 ? buffer.subspan(4) : buffer;
}

std::string hex_sample(std::span<const std::uint8_t> bytes, std::size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  const std::size_t n = std::min(bytes.size(), limit);
  text.reserve(n * 2);
  // High half first, two characters for each byte: 0x0A becomes "0a".
  for (std::size_t i = 0; i < n; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

void score_layout(std::span<const std::uint8_t> user_buffer, std::span<const std::uint8_t> attendance_buffer,
                  ProbeReport& report) {
  const auto users = without_length_prefix(user_buffer);
  const auto attendance = without_length_prefix(attendance_buffer);

  const WidthCandidate user_candidates[] = {{28, score_user_width(users, 28)}, {72, score_user_width(users, 72)}};
  const BestWidth user_width = pick_best_width(user_candidates);
  // With user width 0 this list is empty, and the punch widths are then scored without any known
  // users.
  const auto parsed = decode_users_at_width(users, user_width.width);
  const WidthCandidate punch_candidates[] = {{8, score_attendance_width(attendance, parsed, 8)},
                                             {16, score_attendance_width(attendance, parsed, 16)},
                                             {40, score_attendance_width(attendance, parsed, 40)}};
  const BestWidth punch_width = pick_best_width(punch_candidates);

  report.user_rec_width = user_width.width;
  report.user_rec_confidence = width_confidence(user_width);
  report.att_rec_width = punch_width.width;
  report.att_rec_confidence = width_confidence(punch_width);
  report.confidence = report.user_rec_confidence == "high" && report.att_rec_confidence == "high" ? "high" : "low";
  report.users_sample_hex = hex_sample(users, kUsersSampleBytes);
  report.att_sample_hex = hex_sample(attendance, kAttendanceSampleBytes);
}

namespace {

// A failed request counts as code 0 with no payload.
TerminalReply read_free_sizes_reply(TerminalConnection& connection) {
  auto reply = send_terminal_command(connection, CMD_GET_FREE_SIZES);
  return reply ? std::move(*reply) : TerminalReply{};
}

}  // namespace

ProbeReport probe_terminal_layout(TerminalConnection& connection) {
  ProbeReport report;
  const auto text_or_empty = [](Result<std::string> value) { return value ? std::move(*value) : std::string(); };
  report.serial = text_or_empty(read_terminal_serial(connection));
  report.platform = text_or_empty(read_terminal_platform(connection));
  report.firmware = text_or_empty(read_terminal_firmware(connection));
  // Asked once before and once after the two bulk reads, so that a difference between the replies
  // shows what the reads did to it. Moving either request would make the comparison meaningless.
  const TerminalReply first = read_free_sizes_reply(connection);
  auto users = read_user_buffer(connection);
  auto attendance = read_attendance_buffer(connection);
  const TerminalReply second = read_free_sizes_reply(connection);

  report.free_sizes_shape = free_sizes_shape(first.payload.size());
  report.sizes_truncate_after_prepare = sizes_truncate_after_prepare(first, second);
  score_layout(users ? std::span<const std::uint8_t>(*users) : std::span<const std::uint8_t>(),
               attendance ? std::span<const std::uint8_t>(*attendance) : std::span<const std::uint8_t>(), report);
  // Leaves the connection clean for the next command; a failure changes nothing.
  (void)reconnect_terminal_session(connection);
  return report;
}

}  // namespace mt::terminal
