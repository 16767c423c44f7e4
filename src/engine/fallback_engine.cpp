#include "engine/fallback_engine.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/row_batch.hpp"
#include "engine/stored_sessions.hpp"

namespace mt::engine {
namespace {

constexpr std::int64_t kDefaultOpeningMinutes = 540;
constexpr std::int64_t kDefaultClosingMinutes = 240;
constexpr const char* kManualSerial = "MANUAL";

constexpr const char* kDeletePending = "Delete pending unscheduled: ";
constexpr const char* kInsert = "Insert floating session: ";

double clamp_hours(double hours) { return std::clamp(hours, 1.0, 48.0); }
std::int64_t clamp_buffer(std::int64_t minutes) { return std::clamp<std::int64_t>(minutes, 0, 720); }

bool is_number(int type) { return type == SQLITE_INTEGER || type == SQLITE_FLOAT; }

std::optional<std::int64_t> read_unsigned(std::string_view piece) {
  if (piece.empty() || piece.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The business day can pair an early check-out with the next dawn's check-in:
// a span no shift is as long as goes to the administrator, as the scheduled
// pass sends its own, rather than being paid as worked.
bool draft_longer_than_a_shift(const SessionDraft& d) {
  if (d.status != SessionStatus::AutoCompleted || !d.check_in || !d.check_out) return false;
  const auto in = parse_timestamp_text(*d.check_in);
  const auto out = parse_timestamp_text(*d.check_out);
  return in && out && longer_than_a_shift(out->seconds_since_epoch() - in->seconds_since_epoch());
}

// The draft's texts are kept in `texts`.
SessionDraft draft_of(const session_core::CoreSession& session, const std::unordered_map<std::int64_t, const PunchRow*>& loaded,
                      std::int64_t lunch_deduction, TextArena& texts) {
  SessionDraft d;
  d.user_id = session.user_id;
  d.work_date = session.session_date;
  d.is_unscheduled = true;
  if (session.records.size() == 1) {
    auto it = loaded.find(session.records.front().id);
    if (it != loaded.end() && it->second->device_serial == kManualSerial && it->second->punch == 1) {
      // A hand-entered check-out on its own closes a session that has no start.
      d.status = SessionStatus::MissingIn;
      d.check_out = it->second->timestamp;
      d.punch_out_id = it->second->id;
      return d;
    }
  }
  if (session.check_in) d.check_in = texts.keep(*session.check_in);
  if (session.check_out) d.check_out = texts.keep(*session.check_out);
  auto id_of = [&](const std::optional<std::string_view>& text) -> std::optional<std::int64_t> {
    if (!text) return std::nullopt;
    for (const auto& p : session.records) {
      if (p.timestamp == *text) return p.id;
    }
    return std::nullopt;
  };
  d.punch_in_id = id_of(d.check_in);
  d.punch_out_id = id_of(d.check_out);
  if (!session.check_out || !session.check_in || !session.minutes) {
    d.status = SessionStatus::AutoMissingOut;
  } else {
    d.status = SessionStatus::AutoCompleted;
    d.duration_minutes = std::max<std::int64_t>(*session.minutes - lunch_deduction, 0);
    d.is_overnight = session.overnight;
  }
  d.needs_admin_review = session.needs_admin_review || draft_longer_than_a_shift(d);
  return d;
}

}  // namespace

UnscheduledSettings default_unscheduled_settings() { return UnscheduledSettings{}; }

UnscheduledSettings load_unscheduled_settings(db::Connection& connection) {
  UnscheduledSettings s = default_unscheduled_settings();
  auto select = connection.prepare(
      "SELECT unscheduled_pairing_enabled, unscheduled_max_window_hours, auto_checkout_hours, lunch_deduction_minutes, "
      "shop_open_time, shop_close_time, capture_buffer_minutes FROM app_settings WHERE id = 1");
  if (!select) return s;
  auto row = select->step();
  if (!row || !*row) return s;
  sqlite3_stmt* stmt = select->handle();
  auto type = [&](int column) { return sqlite3_column_type(stmt, column); };
  if (is_number(type(0))) s.enabled = select->real(0) != 0.0;
  if (is_number(type(1))) s.max_window_hours = select->real(1);
  if (is_number(type(2))) s.auto_checkout_hours = select->real(2);
  // A deduction below zero counts as none: it never adds time to a session.
  s.lunch_deduction_minutes = type(3) == SQLITE_INTEGER ? std::max<std::int64_t>(select->int64(3), 0) : 0;
  s.shop_open_time = type(4) == SQLITE_TEXT ? select->text(4) : "09:00";
  s.shop_close_time = type(5) == SQLITE_TEXT ? select->text(5) : "04:00";
  s.capture_buffer_minutes = type(6) == SQLITE_INTEGER ? select->int64(6) : 60;
  s.max_window_hours = clamp_hours(s.max_window_hours);
  s.auto_checkout_hours = clamp_hours(s.auto_checkout_hours);
  s.capture_buffer_minutes = clamp_buffer(s.capture_buffer_minutes);
  return s;
}

// Kept apart from parse_shift_time on purpose: the shop hours never look at a
// third piece, so "09:30:99" still opens at 570 where a shift time would fail.
std::int64_t parse_hhmm_minutes(std::string_view text, std::int64_t fallback) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return fallback;
  std::string_view minutes_piece = text.substr(colon + 1);
  minutes_piece = minutes_piece.substr(0, minutes_piece.find(':'));
  const auto hours = read_unsigned(text.substr(0, colon));
  const auto minutes = read_unsigned(minutes_piece);
  if (!hours || !minutes || *hours >= 24 || *minutes >= 60) return fallback;
  return *hours * 60 + *minutes;
}

session_core::SessionOptions unscheduled_session_options(const UnscheduledSettings& settings) {
  const double hours = clamp_hours(std::min(settings.max_window_hours, settings.auto_checkout_hours));
  session_core::SessionOptions options;
  options.business_day_start_minutes = parse_hhmm_minutes(settings.shop_open_time, kDefaultOpeningMinutes);
  options.business_day_end_minutes = parse_hhmm_minutes(settings.shop_close_time, kDefaultClosingMinutes);
  options.capture_buffer_minutes = clamp_buffer(settings.capture_buffer_minutes);
  options.max_session_minutes = std::max<std::int64_t>(std::llround(hours * 60.0), 1);
  options.max_session_hours = static_cast<std::int64_t>(std::ceil(hours));
  options.rounding_minutes = 0;
  return options;
}

namespace {

// Steps 1 to 3 of the pass: false when pairing is switched off. Within a
// whole run the scheduled pass has just reset the changed reviews of the same
// range, and nothing it writes refers to a punch that is gone or has moved, so
// the reset is not repeated.
Result<bool> prepare_pass(db::Connection& connection, std::string_view from, std::string_view to,
                          const std::optional<std::string>& user, UnscheduledSettings& settings,
                          bool reviews_already_reset) {
  settings = load_unscheduled_settings(connection);
  if (!settings.enabled) return false;
  if (reviews_already_reset) return true;
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  if (auto reset = reset_changed_reviews(connection, from, to, user); !reset) return fail(reset.error());
  if (auto committed = transaction->commit(); !committed) return fail(committed.error());
  return true;
}

// What the pass writes of a session, so that a stored row equal to a computed
// one can stay in place. It views the texts of the draft or row it is made of.
struct FloatingContent {
  std::string_view user_id, work_date;
  std::optional<std::string_view> check_in, check_out;
  std::optional<std::int64_t> duration_minutes;
  std::string_view status;
  std::int64_t is_overnight = 0;
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::int64_t needs_admin_review = 0;
  std::string_view review_status;
  auto operator<=>(const FloatingContent&) const = default;
};

std::optional<std::string> copy_of(const std::optional<std::string_view>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

FloatingContent content_of(const SessionDraft& d) {
  return FloatingContent{d.user_id, d.work_date, d.check_in, d.check_out, d.duration_minutes,
                         session_status_text(d.status), d.is_overnight ? 1 : 0, d.punch_in_id, d.punch_out_id,
                         d.needs_admin_review ? 1 : 0, d.needs_admin_review ? "PENDING" : "APPROVED"};
}

// A stored row the pass would write just so: no shift, no review, no minutes.
std::optional<FloatingContent> content_of(const StoredSession& s) {
  if (!s.comparable || s.shift_id || s.reviewed_by || s.reviewed_at || s.admin_notes || s.late_minutes != 0 ||
      s.early_departure_minutes != 0 || s.overtime_minutes != 0)
    return std::nullopt;
  return FloatingContent{s.user_id, s.work_date, s.check_in, s.check_out, s.duration_minutes, s.status,
                         s.is_overnight, s.punch_in_id, s.punch_out_id, s.needs_admin_review, s.review_status};
}

// The columns settled_twin_sql() compares.
using TwinKey = std::tuple<std::string, std::string, std::optional<std::int64_t>, std::optional<std::int64_t>,
                           std::optional<std::string>, std::optional<std::string>>;

TwinKey twin_key(const SessionDraft& d) {
  return {d.user_id, d.work_date, d.punch_in_id, d.punch_out_id, copy_of(d.check_in), copy_of(d.check_out)};
}

TwinKey twin_key(const StoredSession& s) {
  return {std::string(s.user_id), std::string(s.work_date), s.punch_in_id, s.punch_out_id, copy_of(s.check_in),
          copy_of(s.check_out)};
}

const RowBatchSql& insert_sql() {
  static const RowBatchSql sql{
      "INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, duration_minutes, status, "
      "is_overnight, punch_in_id, punch_out_id, is_unscheduled, needs_admin_review, review_status, late_minutes, "
      "early_departure_minutes, overtime_minutes, reviewed_at, calculated_at, updated_at) VALUES",
      "(?, NULL, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, 0, 0, 0, ?, datetime('now'), datetime('now'))", "", 12};
  return sql;
}

// The range's floating rows: taken from the run's rows as read when it has
// them (viewing their texts), else read.
Result<StoredSessions> floating_rows(db::Connection& connection, std::string_view from, std::string_view to,
                                     const std::optional<std::string>& user,
                                     const std::vector<StoredSession>* sessions_as_read) {
  if (!sessions_as_read) return load_stored_sessions(connection, from, to, user, StoredSessionKind::Unscheduled);
  StoredSessions floating;
  for (const StoredSession& s : *sessions_as_read) {
    if (s.is_unscheduled == 1) floating.rows.push_back(s);
  }
  return floating;
}

Status pair_and_write(db::Connection& connection, std::string_view from, std::string_view to,
                      const std::optional<std::string>& user, const ClaimedPunches& claimed,
                      const DecidedPunches& decided, const HeldSpans& planned,
                      const UnscheduledSettings& settings, const std::vector<PunchRow>& punches,
                      const std::vector<StoredSession>* sessions_as_read,
                      std::vector<std::pair<std::int64_t, std::string>>* paired_dates) {
  std::map<std::string_view, std::vector<const PunchRow*>> punches_of;
  std::unordered_map<std::int64_t, const PunchRow*> by_id;
  for (const auto& punch : punches) {
    if (claimed.count(punch.id) || (user && punch.user_id != *user)) continue;
    punches_of[punch.user_id].push_back(&punch);
    by_id[punch.id] = &punch;
  }

  // The pending and automatically approved rows are rebuilt; a rebuilt row
  // equal to a stored one keeps the stored one. The others stay, and a settled
  // one among them keeps pairing from adding an automatic twin beside it, as
  // does an approval of this pass.
  auto stored = floating_rows(connection, from, to, user, sessions_as_read);
  if (!stored) return fail(kDeletePending + stored.error());
  // A settled row holding a value of an unexpected type is compared by SQLite
  // itself, on its day only, once that day's rebuilt rows are gone.
  std::set<EmployeeDay> days_to_ask;
  for (const StoredSession& s : stored->rows) {
    if (!s.comparable && !is_floating_rebuildable(s) && is_settled(s))
      days_to_ask.insert({std::string(s.user_id), std::string(s.work_date)});
  }
  std::multimap<FloatingContent, std::int64_t> replaceable;
  std::vector<std::int64_t> stale, cleared_first;
  std::set<TwinKey> settled;
  for (const StoredSession& s : stored->rows) {
    if (is_floating_rebuildable(s)) {
      auto content = content_of(s);
      if (!days_to_ask.empty() && days_to_ask.count({std::string(s.user_id), std::string(s.work_date)})) cleared_first.push_back(s.id);
      else if (content) replaceable.emplace(std::move(*content), s.id);
      else stale.push_back(s.id);
    } else if (is_settled(s) && s.comparable) {
      settled.insert(twin_key(s));
    }
  }
  if (auto deleted = delete_sessions(connection, cleared_first); !deleted) return fail(kDeletePending + deleted.error());
  auto ask = connection.prepare(settled_twin_sql(true));
  if (!ask) return fail(kInsert + ask.error());

  std::vector<SessionDraft> inserts;
  TextArena texts;  // the drafts' texts, until they are written
  const session_core::SessionOptions options = unscheduled_session_options(settings);
  // Each employee's punches are paired a stretch at a time: the punches
  // before a session holding punches (decided, or a shift's of this run),
  // those inside it that it does not hold, and those after it never make one
  // session. A session awaiting review around a planned day would pay the
  // day twice once approved.
  std::vector<session_core::CoreSession> paired;
  const auto pair_stretch = [&](std::vector<session_core::CorePunch>&& stretch) {
    for (auto& session : session_core::pair_punches_into_sessions(std::move(stretch), options))
      paired.push_back(std::move(session));
  };
  static const std::vector<HeldSpan> kNoSpans;
  const auto own_spans = [](const HeldSpans& spans, std::string_view employee) -> const std::vector<HeldSpan>& {
    const auto found = spans.find(std::string(employee));
    return found != spans.end() ? found->second : kNoSpans;
  };
  for (const auto& [employee, list] : punches_of) {
    const std::vector<HeldSpan>& decided_spans = own_spans(decided.spans, employee);
    const std::vector<HeldSpan>& planned_spans = own_spans(planned, employee);
    // Each span adds to the side as the day passes it, so the two lists'
    // sides add up to the side of both merged.
    const auto side_of = [&](std::int64_t seconds) {
      return side_of_spans(decided_spans, seconds) + side_of_spans(planned_spans, seconds);
    };
    paired.clear();
    // Already in timestamp order: the near-duplicate filter sorted the list.
    std::vector<session_core::CorePunch> core;
    core.reserve(list.size());
    std::size_t side = side_of(list.front()->seconds);
    for (const PunchRow* p : list) {
      const std::size_t here = side_of(p->seconds);
      if (here != side && !core.empty()) pair_stretch(std::exchange(core, {}));
      side = here;
      core.push_back(session_core::CorePunch{p->id, std::string(p->user_id), std::string(p->timestamp), p->punch});
    }
    if (!core.empty()) pair_stretch(std::move(core));
    for (const auto& session : paired) {
      if (paired_dates) {
        for (const auto& record : session.records) paired_dates->emplace_back(record.id, session.session_date);
      }
      if (session.session_date < from || session.session_date > to) continue;
      SessionDraft d = draft_of(session, by_id, settings.lunch_deduction_minutes, texts);
      if (!decided.to_review.empty()) {
        for (const auto& record : session.records) {
          if (!decided.to_review.count(record.id)) continue;
          d.needs_admin_review = true;
          d.returned_to_review = true;
        }
      }
      TwinKey key = twin_key(d);
      if (settled.count(key)) continue;
      if (days_to_ask.count({d.user_id, d.work_date})) {
        if (auto r = ask->reset(); !r) return fail(kInsert + r.error());
        if (auto b = ask->bind_all(d.user_id, d.work_date, d.punch_in_id, d.punch_out_id, d.check_in, d.check_out); !b)
          return fail(kInsert + b.error());
        auto found = ask->step();
        if (!found) return fail(kInsert + found.error());
        const bool already_settled = *found;
        if (auto r = ask->reset(); !r) return fail(kInsert + r.error());
        if (already_settled) continue;
      }
      if (!d.needs_admin_review) settled.insert(std::move(key));
      if (auto kept = d.returned_to_review ? replaceable.end() : replaceable.find(content_of(d));
          kept != replaceable.end()) {
        replaceable.erase(kept);
        continue;
      }
      inserts.push_back(std::move(d));
    }
  }

  for (const auto& [content, id] : replaceable) stale.push_back(id);
  std::sort(stale.begin(), stale.end());
  if (auto deleted = delete_sessions(connection, stale); !deleted) return fail(kDeletePending + deleted.error());
  // A session back in review keeps the time it went back.
  const std::string returned_at = utc_now_text();
  if (auto done = write_row_batches(connection, insert_sql(), inserts.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      const SessionDraft& d = inserts[i];
                                      return bind_from(statement, position, d.user_id, d.work_date, d.check_in,
                                                       d.check_out, d.duration_minutes, session_status_text(d.status),
                                                       d.is_overnight, d.punch_in_id, d.punch_out_id,
                                                       d.needs_admin_review,
                                                       d.needs_admin_review ? "PENDING" : "APPROVED",
                                                       d.returned_to_review
                                                           ? std::optional<std::string_view>(returned_at)
                                                           : std::nullopt);
                                    });
      !done)
    return fail(kInsert + done.error());
  return {};
}

// With pairing switched off nothing rebuilds the floating rows the scheduled
// pass left to this pass: they go as the scheduled pass would have cleared
// them.
Status clear_left_floating_sessions(db::Connection& connection, std::string_view from, std::string_view to,
                                    const std::optional<std::string>& user,
                                    const std::vector<StoredSession>* sessions_as_read) {
  auto stored = floating_rows(connection, from, to, user, sessions_as_read);
  if (!stored) return fail(kDeletePending + stored.error());
  std::vector<std::int64_t> left;
  for (const StoredSession& s : stored->rows) {
    if (is_floating_rebuildable(s) && !s.in_finalized_period) left.push_back(s.id);
  }
  if (auto deleted = delete_sessions(connection, left); !deleted) return fail(kDeletePending + deleted.error());
  return {};
}

}  // namespace

Status run_unscheduled_pass(db::Connection& connection, std::string_view from, std::string_view to,
                            const std::optional<std::string>& user, const ClaimedPunches& claimed) {
  UnscheduledSettings settings;
  auto enabled = prepare_pass(connection, from, to, user, settings, false);
  if (!enabled) return fail(enabled.error());
  if (!*enabled) return {};
  auto punches = load_punches_in_range(connection, from, to);
  if (!punches) return fail(punches.error());
  drop_near_duplicate_punches(punches->rows);
  return pair_and_write(connection, from, to, user, claimed, DecidedPunches{}, HeldSpans{}, settings, punches->rows,
                        nullptr, nullptr);
}

Status run_unscheduled_pass(db::Connection& connection, std::string_view from, std::string_view to,
                            const std::optional<std::string>& user, const ClaimedPunches& claimed,
                            const DecidedPunches& decided, const HeldSpans& planned,
                            const std::vector<PunchRow>& live_punches,
                            const std::vector<StoredSession>* sessions_as_read,
                            std::vector<std::pair<std::int64_t, std::string>>* paired_dates) {
  UnscheduledSettings settings;
  auto enabled = prepare_pass(connection, from, to, user, settings, true);
  if (!enabled) return fail(enabled.error());
  if (!*enabled) return clear_left_floating_sessions(connection, from, to, user, sessions_as_read);
  return pair_and_write(connection, from, to, user, claimed, decided, planned, settings, live_punches,
                        sessions_as_read, paired_dates);
}

}  // namespace mt::engine
