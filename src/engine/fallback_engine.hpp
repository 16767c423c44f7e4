// The unscheduled pass: after the scheduled pass, the punches no shift
// instance claimed are paired by the shop's business day through the
// session-pairing library and written as unscheduled sessions, approved
// automatically unless the pairing flags them. A session equal to a stored
// pending or automatically approved one leaves that row (and its id) in place;
// the other such rows of the range go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/decided_sessions.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/session_draft.hpp"
#include "engine/stored_sessions.hpp"
#include "session-core/session_core.hpp"

namespace mt::engine {

struct UnscheduledSettings {
  bool enabled = true;
  std::string shop_open_time = "09:00";
  std::string shop_close_time = "04:00";
  double max_window_hours = 21.0;  // 1 .. 48
  double auto_checkout_hours = 21.0;  // 1 .. 48
  std::int64_t lunch_deduction_minutes = 0;
  std::int64_t capture_buffer_minutes = 60;  // 0 .. 720
};

UnscheduledSettings default_unscheduled_settings();

// The settings row with its limits applied; the defaults when the row cannot
// be read. A value of the wrong type in a column counts as that column's
// default.
UnscheduledSettings load_unscheduled_settings(db::Connection& connection);

// "H:M" (further pieces ignored) to minutes after midnight, else `fallback`.
std::int64_t parse_hhmm_minutes(std::string_view text, std::int64_t fallback);

// The pairing options of the pass: always in business-day mode.
session_core::SessionOptions unscheduled_session_options(const UnscheduledSettings& settings);

Status run_unscheduled_pass(db::Connection& connection, std::string_view from, std::string_view to,
                            const std::optional<std::string>& user, const ClaimedPunches& claimed);

// The same pass on the punches the run has already read for the range
// (`load_punches_in_range`, then `drop_near_duplicate_punches`), so that one
// run reads and filters them once; the review reset the scheduled pass of
// the run made over the same range is not repeated. The scheduled pass leaves the
// floating rows this pass rebuilds to it; with pairing switched off this pass
// clears those outside finalized periods, as the scheduled pass would have.
// `sessions_as_read` are the range's sessions as the run read them (every
// kind) when no row has been written since, or null to read them here.
// `decided` cuts each employee's punches at the decided sessions' spans and
// names the punches whose session waits for the owner again; `planned` cuts
// them at the spans of the shift instances that took punches. Given
// `paired_dates`, every punch the pass pairs is added to it with its
// session's date, those of sessions dated outside the range (which are not
// written) included.
Status run_unscheduled_pass(db::Connection& connection, std::string_view from, std::string_view to,
                            const std::optional<std::string>& user, const ClaimedPunches& claimed,
                            const DecidedPunches& decided, const HeldSpans& planned,
                            const std::vector<PunchRow>& live_punches,
                            const std::vector<StoredSession>* sessions_as_read,
                            std::vector<std::pair<std::int64_t, std::string>>* paired_dates = nullptr);

}  // namespace mt::engine
