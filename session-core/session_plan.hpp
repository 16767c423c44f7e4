// Pairing before any CoreSession is built: the sessions as index ranges over
// the punches, each read back as views of the punch texts. The library builds
// its CoreSessions from a plan; the JSON entry writes its reply straight from
// one, so a large request never holds every session twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "session-core/session_core.hpp"

namespace mt::session_core {

// The two texts pairing reads of a punch; they must outlive the plan.
struct PunchText {
  std::string_view user_id;
  std::string_view timestamp;
};

// One session of a plan, as the fields of a CoreSession; the texts are views
// of the punch texts, the records indices into the punches.
struct PlannedSession {
  std::optional<std::int64_t> minutes;
  std::string_view user_id;
  std::string session_date;  // at most ten bytes
  std::span<const std::size_t> records;
  std::string_view check_in;
  std::optional<std::string_view> check_out;
  bool overnight = false;
  bool missing_out = false;
  bool needs_admin_review = false;
};

// Pairs texts already rounded (rounded_timestamp) into sessions ordered by
// check-in time (timestamp_text_before).
class SessionPlan {
 public:
  SessionPlan(std::span<const PunchText> punches, const SessionOptions& options);

  std::size_t size() const { return drafts_.size(); }
  PlannedSession session(std::size_t index) const;
  // The business day of a session's check-in, days since 1970-01-01; kNoDay
  // when its date is the check-in's first ten characters.
  std::int32_t business_day(std::size_t index) const { return drafts_[index].business_day; }

  // A session decided but not yet built: its punches are members_[first] to
  // members_[first + count - 1].
  struct Draft {
    std::size_t first = 0;
    std::size_t count = 0;
    std::int32_t business_day = kNoDay;  // of the check-in, days since 1970-01-01
    bool closed = false;  // the last member is the check-out
    bool needs_review = false;
  };
  static constexpr std::int32_t kNoDay = INT32_MIN;

  // The most heap that making and keeping a plan of `punches` punches can
  // take, whatever their shape.
  static std::size_t working_bytes(std::size_t punches);

 private:
  std::span<const PunchText> punches_;
  std::vector<Draft> drafts_;
  std::vector<std::size_t> members_;
};

// Rounds the "HH:MM" part to a multiple of `rounding` minutes (above 0); see
// SessionOptions::rounding_minutes. The result is at most two bytes longer.
std::string rounded_timestamp(std::string timestamp, std::int64_t rounding);

}  // namespace mt::session_core
