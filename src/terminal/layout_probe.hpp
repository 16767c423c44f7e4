// Learning a terminal's record layout: which user record width (28 or 72
// bytes) and punch record width (8, 16 or 40) its tables fit, how sure that
// is, and how its free-sizes reply behaves. Each width is scored by how
// plausible the table's records look at that width; the best score wins,
// ties go to the later (wider) candidate, and a width is trusted ("high")
// only when it scores well and clearly beats the others.
//
// probe_terminal_layout reads through a connection its caller owns and never
// fails: a failed read only empties its part of the report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/zk_protocol.hpp"
#include "terminal/zk_records.hpp"

namespace mt::terminal {

struct ProbeReport {
  std::string serial;
  std::string platform;
  std::string firmware;
  std::string free_sizes_shape;  // "standard", "compact", "truncated8", "zero" or "unknown"
  bool sizes_truncate_after_prepare = false;
  unsigned user_rec_width = 0;  // 28, 72 or 0
  std::string user_rec_confidence;
  unsigned att_rec_width = 0;  // 8, 16, 40 or 0
  std::string att_rec_confidence;
  std::string confidence;  // "high" only when both widths are
  std::string users_sample_hex;
  std::string att_sample_hex;
};

struct WidthCandidate {
  unsigned width = 0;
  double score = 0;
};

struct BestWidth {
  unsigned width = 0;  // 0 when no candidate scored above 0
  double score = 0;
  double margin = 0;  // best score less the runner-up's
};

enum class TextFieldClass { empty, printable, unprintable };

inline constexpr std::size_t kUsersSampleBytes = 96;
inline constexpr std::size_t kAttendanceSampleBytes = 128;

// NUL bytes are ignored; printable means only 0x20..0x7E and bytes >= 0x80.
TextFieldClass classify_text_field(std::span<const std::uint8_t> bytes);
bool is_plausible_terminal_time(std::uint32_t packed);

double score_user_width(std::span<const std::uint8_t> data, unsigned width);
double score_attendance_width(std::span<const std::uint8_t> data, std::span<const UserRecord> users, unsigned width);
// `candidates` holds at least two; equal scores go to the later one.
BestWidth pick_best_width(std::span<const WidthCandidate> candidates);
// "high" for a width other than 0 with score >= 0.85 and margin >= 0.15.
std::string_view width_confidence(const BestWidth& best);

// Records at offsets 0, w, 2w, ... while a whole one fits; none for width 0.
std::vector<UserRecord> decode_users_at_width(std::span<const std::uint8_t> data, unsigned width);

// The shape of the first free-sizes reply, from its payload length.
std::string_view free_sizes_shape(std::size_t payload_length);
bool sizes_truncate_after_prepare(const TerminalReply& first, const TerminalReply& second);

// Drops a bulk buffer's 4-byte length prefix (a buffer of 4 bytes or fewer
// is kept whole).
std::span<const std::uint8_t> without_length_prefix(std::span<const std::uint8_t> buffer);

// Lowercase hex of the first `limit` bytes.
std::string hex_sample(std::span<const std::uint8_t> bytes, std::size_t limit);

// The widths, confidences and samples from the two bulk buffers as read
// (prefixes included).
void score_layout(std::span<const std::uint8_t> user_buffer, std::span<const std::uint8_t> attendance_buffer,
                  ProbeReport& report);

// The whole probe over an open session; ends by renewing the session.
ProbeReport probe_terminal_layout(TerminalConnection& connection);

}  // namespace mt::terminal
