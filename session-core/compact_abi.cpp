/*
 * Turns a packed request of little-endian 32-bit words and text into planned sessions, and packs
 * those into a reply of the same kind of words. A call goes in three steps: run decodes and plans,
 * reply_length tells how large a buffer to provide, and write_reply fills it. The reply may be
 * read only after run has returned true, because a refusal can leave the lists stale or half
 * filled. The decoded texts are views into the request, so its bytes must stay in place while run
 * works; the reply itself is held in separate lists.
 */
#include "session-core/compact_abi.hpp"

#include <climits>
#include <cstring>


namespace mt::session_core {
namespace {

// Punch count, rounding, longest session in hours, presence bits, the four optional settings they
// govern, and user count.
constexpr std::size_t kHeaderWords = 9;
constexpr std::int32_t kClosed = 1, kMissingOut = 2, kNeedsReview = 4, kOvernight = 8;
// First member, member count, flags, minutes and business day, in the order run appends them.
// write_reply divides by this number to get the session count, so the two must change together.
constexpr std::size_t kSessionWords = 5;
// 0000-01-01 and 9999-12-31 as days since 1970-01-01.
constexpr std::int32_t kFirstFourDigitDay = -719528;
constexpr std::int32_t kLastFourDigitDay = 2932896;

// Words read in order from the request, each checked against its end.
class WordReader {
 public:
  explicit WordReader(std::string_view bytes) : bytes_(bytes) {}
  bool read(std::uint32_t& word) {
    // The position never passes the end, so the subtraction cannot wrap around.
    if (bytes_.size() - at_ < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + at_);
    // Put together byte by byte, so neither the alignment of the request nor the byte order of the
    // machine matters: 01 02 00 00 reads as 513.
    word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    at_ += 4;
    return true;
  }
  std::size_t words_left() const { return (bytes_.size() - at_) / 4; }
  std::string_view rest() const { return bytes_.substr(at_); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Going through 32 bits first keeps the sign: 0xFFFFFFFF becomes -1, not 4294967295.
std::int64_t as_signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

void put_word(unsigned char*& out, std::uint32_t word) {
  out[0] = static_cast<unsigned char>(word);
  out[1] = static_cast<unsigned char>(word >> 8);
  out[2] = static_cast<unsigned char>(word >> 16);
  out[3] = static_cast<unsigned char>(word >> 24);
  out += 4;
}

// Offsets that never fall and stay within the text bytes.
bool read_offsets(WordReader& reader, std::size_t count, std::size_t text_bytes, std::vector<std::uint32_t>& offsets) {
  offsets.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!reader.read(offsets[i])) return false;
    // Equal neighbours are allowed and give an empty text. A falling offset is refused because
    // lengths are later taken as unsigned differences.
    if (offsets[i] > text_bytes || (i > 0 && offsets[i] < offsets[i - 1])) return false;
  }
  return true;
}

}  // namespace

bool CompactSessionsCall::run(std::string_view request, MemoryGate gate) {
  WordReader reader(request);
  std::uint32_t header[kHeaderWords];
  for (auto& word : header) {
    if (!reader.read(word)) return false;
  }
  const std::size_t punches = header[0];
  if (header[1] != 0) return false;  // rounding rewrites texts the reply does not carry
  SessionOptions options;
  options.max_session_hours = as_signed(header[2]);
  // One bit per optional setting, so that a setting of 0 can be told from one that is not given.
  const std::uint32_t present = header[3];
  if ((present & 1) != 0) options.business_day_start_minutes = as_signed(header[4]);
  if ((present & 2) != 0) options.business_day_end_minutes = as_signed(header[5]);
  if ((present & 4) != 0) options.capture_buffer_minutes = as_signed(header[6]);
  if ((present & 8) != 0) options.max_session_minutes = as_signed(header[7]);
  const std::size_t users = header[8];
  // Every count is checked against the words actually there before anything is reserved.
  if (users >= reader.words_left() || punches > reader.words_left()) return false;
  // User offsets, then one user index per punch, then time offsets; each offset list has one extra
  // entry to close its last text. Two users and three punches take 3 + 3 + 4 = 10 words, so the
  // text begins 40 bytes after the header.
  const std::size_t words = (users + 1) + punches + (punches + 1);
  if (words > reader.words_left()) return false;
  const std::string_view text = request.substr(request.size() - reader.rest().size() + 4 * words);
  // The gate is asked before the lists grow and can refuse the memory; without a gate there is no
  // such limit.
  if (gate != nullptr && !gate(4 * (users + 1 + 2 * punches) + punches * sizeof(PunchText))) return false;

  std::vector<std::uint32_t> user_offsets;
  if (!read_offsets(reader, users + 1, text.size(), user_offsets)) return false;
  std::vector<std::uint32_t> user_of(punches);
  for (auto& user : user_of) {
    // The index must be below the user count, because the text is cut using the offset at the
    // index and the one after it.
    if (!reader.read(user) || user >= users) return false;
  }
  std::vector<std::uint32_t> time_offsets;
  if (!read_offsets(reader, punches + 1, text.size(), time_offsets)) return false;

  texts_.clear();
  texts_.reserve(punches);
  for (std::size_t i = 0; i < punches; ++i) {
    const std::uint32_t user = user_of[i];
    // With user offsets 0, 2, 5, user 1 is the three bytes from 2 up to 5. Nothing is copied.
    texts_.push_back({text.substr(user_offsets[user], user_offsets[user + 1] - user_offsets[user]),
                      text.substr(time_offsets[i], time_offsets[i + 1] - time_offsets[i])});
  }
  user_of = {};
  time_offsets = {};
  user_offsets = {};

  // The plan, and the reply's words beside it: five per session and one per member at most.
  if (gate != nullptr && !gate(SessionPlan::working_bytes(punches) + 4 * 6 * punches)) return false;
  const SessionPlan plan(texts_, options);
  sessions_.clear();
  members_.clear();
  sessions_.reserve(kSessionWords * plan.size());
  members_.reserve(punches);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedSession session = plan.session(i);
    // Minutes that do not fit a signed 32-bit word refuse the whole request instead of being cut
    // short.
    if (session.minutes && (*session.minutes < INT32_MIN || *session.minutes > INT32_MAX)) return false;
    // The caller writes business days as four-digit years, as the library does.
    const std::int32_t day = plan.business_day(i);
    // A session without a business day skips the range check, and kNoDay goes into the reply as it
    // is.
    if (day != SessionPlan::kNoDay && (day < kFirstFourDigitDay || day > kLastFourDigitDay)) return false;
    std::int32_t flags = 0;
    if (session.check_out) flags |= kClosed;
    if (session.missing_out) flags |= kMissingOut;
    if (session.needs_admin_review) flags |= kNeedsReview;
    if (session.overnight) flags |= kOvernight;
    // Taken before this session's members are appended, so it is the index of its first one: after
    // a first session of two members, the second starts at 2.
    sessions_.push_back(static_cast<std::int32_t>(members_.size()));
    sessions_.push_back(static_cast<std::int32_t>(session.records.size()));
    sessions_.push_back(flags);
    sessions_.push_back(static_cast<std::int32_t>(session.minutes.value_or(0)));
    sessions_.push_back(day);
    for (const std::size_t m : session.records) members_.push_back(static_cast<std::int32_t>(m));
  }
  return true;
}

// Two counts, then both lists, four bytes a word: two sessions with three members in all take 4 *
// (2 + 10 + 3) = 60 bytes.
std::size_t CompactSessionsCall::reply_length() const { return 4 * (2 + sessions_.size() + members_.size()); }

// Writes exactly reply_length() bytes, so the buffer must hold at least that many. The counts come
// first because a reader needs the session count to find where the members begin.
void CompactSessionsCall::write_reply(unsigned char* out) const {
  put_word(out, static_cast<std::uint32_t>(sessions_.size() / kSessionWords));
  put_word(out, static_cast<std::uint32_t>(members_.size()));
  for (const std::int32_t word : sessions_) put_word(out, static_cast<std::uint32_t>(word));
  for (const std::int32_t word : members_) put_word(out, static_cast<std::uint32_t>(word));
}

}  // namespace mt::session_core
