// The pairing library's compact call, for a caller that holds its punches as
// rows already (the interface): no JSON either way. Every number is a 32-bit
// little-endian word; texts are bytes, which the caller keeps to ASCII so
// that its own character positions are byte positions.
//
// Request, in words unless said:
//   punch count P, rounding minutes (only 0 is taken), max session hours,
//   presence bits of the four optional numbers (1 business day start, 2 its
//   end, 4 capture buffer, 8 max session minutes), those four numbers (an
//   absent one is 0), employee count U, U + 1 offsets of the employee texts,
//   P employee indices (one per punch), P + 1 offsets of the timestamp texts,
//   then the text bytes the offsets count into.
// Reply: session count S, member count M, then per session five words (its
//   first member, member count, flags: 1 closed, 2 missing check-out, 4 needs
//   review, 8 overnight; minutes, 0 when open; business day as days since
//   1970-01-01, or INT32_MIN when the session date is its check-in's first
//   ten characters), then the M members as punch indices of the request.
//   The check-in is the first member's timestamp, the check-out the last's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "session-core/session_abi.hpp"
#include "session-core/session_plan.hpp"

namespace mt::session_core {

class CompactSessionsCall {
 public:
  // Reads and pairs; false when the request is malformed, asks for rounding
  // or a session the reply cannot carry, or the gate refuses.
  bool run(std::string_view request, MemoryGate gate);
  std::size_t reply_length() const;
  // Writes reply_length() bytes into `out`.
  void write_reply(unsigned char* out) const;

 private:
  std::vector<PunchText> texts_;
  // The reply's words after its two counts: each session's five, then the members.
  std::vector<std::int32_t> sessions_;
  std::vector<std::int32_t> members_;
};

}  // namespace mt::session_core
