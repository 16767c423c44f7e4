#include "engine/attendance_engine.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/finalized_period_guard.hpp"
#include "engine/day_evaluation.hpp"
#include "engine/fallback_engine.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/row_batch.hpp"
#include "engine/session_draft.hpp"
#include "engine/stored_sessions.hpp"
#include "engine/work_schedule.hpp"

namespace mt::engine {
namespace {

// Longer than this between check-in and check-out is not one shift.
constexpr std::int64_t kLongestSessionSeconds = 11 * 3600;
constexpr const char* kManualSerial = "MANUAL";

constexpr const char* kInvalidStart = "invalid start_date";
constexpr const char* kInvalidEnd = "invalid end_date";
constexpr const char* kInvalidShiftTime = "invalid shift time";
constexpr const char* kBegin = "Begin scheduled reconciliation: ";
constexpr const char* kClearStale = "Clear stale scheduled sessions: ";
constexpr const char* kCommit = "Commit scheduled reconciliation: ";
constexpr const char* kBeginRun = "Begin reconciliation: ";
constexpr const char* kCommitRun = "Commit reconciliation: ";

struct Window {
  std::int64_t start, end, midpoint;  // seconds on the zone-less scale
};

Window window_of(const ShiftInstance& instance) {
  const std::int64_t margin = std::max<std::int64_t>(instance.margin, 0) * 60;
  const std::int64_t midnight = instance.date.days_since_epoch() * 86400;
  const bool next_day = instance.is_overnight || instance.end <= instance.start;
  const std::int64_t start = midnight + instance.start - margin;
  const std::int64_t end = midnight + (next_day ? 86400 : 0) + instance.end + margin;
  // Whole-minute bounds: the half length is a whole number of seconds.
  return Window{start, end, start + (end - start) / 2};
}

std::int64_t seconds_of(const DateTime& t) { return t.seconds_since_epoch(); }

std::optional<std::int64_t> rounding_step(const std::string& rule) {
  if (rule == "5m") return 5;
  if (rule == "10m") return 10;
  if (rule == "15m") return 15;
  if (rule == "30m") return 30;
  if (rule == "60m") return 60;
  return std::nullopt;
}

// Lenient on purpose: rounding reads the "HH:MM" of a stored punch and counts
// a piece that is not a number as 0 rather than refusing the punch.
std::int64_t read_piece(std::string_view piece) {
  std::int64_t value = 0;
  if (piece.empty()) return 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    value = std::min<std::int64_t>(value * 10 + (c - '0'), 1'000'000);
  }
  return value;
}

void append_two_digits(std::string& out, std::int64_t value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

// The timestamp with its "HH:MM" rounded to the step, seconds kept; a result
// of midnight or later moves to the next date.
std::string rounded_timestamp(std::string_view text, std::int64_t step) {
  if (text.size() < 16) return std::string(text);
  const std::string_view hhmm = text.substr(11, 5);
  const auto colon = hhmm.find(':');
  const std::int64_t hours = read_piece(hhmm.substr(0, colon));
  const std::int64_t minutes = colon == std::string_view::npos ? 0 : read_piece(hhmm.substr(colon + 1));
  const std::int64_t minute_of_day = hours * 60 + minutes;
  const std::int64_t rounded = std::llround(static_cast<double>(minute_of_day) / static_cast<double>(step)) * step;
  std::string out;
  if (rounded >= 1440) {
    auto date = parse_iso_date(text.substr(0, 10));
    if (!date) return std::string(text);
    out = format_iso_date(date->plus_days(rounded / 1440)) + " ";
  } else {
    out = text.substr(0, 11);
  }
  append_two_digits(out, rounded % 1440 / 60);
  out.push_back(':');
  append_two_digits(out, rounded % 60);
  out += text.substr(16);
  return out;
}

struct Matched {
  const PunchRow* punch;
  std::int64_t seconds;
};

// One employee's expected shift instances and the punches each took. Made
// once per run and cleared between employees, so its buffers are reused.
struct EmployeePlan {
  std::vector<ShiftInstance> instances;
  std::vector<Window> windows;
  std::vector<std::string_view> dates;  // per instance, its date as the expected shifts hold it
  std::vector<std::int64_t> expected_minutes;  // per instance, the day's expected work
  // The punches instance i took, in timestamp order, are matched[first_match[i]]
  // up to matched[first_match[i + 1]].
  std::vector<Matched> matched;
  std::vector<std::size_t> first_match;
  // Working space of match_punches.
  std::vector<std::size_t> by_start;
  std::vector<std::int64_t> latest_end;
  std::vector<std::size_t> owner;

  void clear() {
    instances.clear();
    windows.clear();
    dates.clear();
    expected_minutes.clear();
  }
  std::span<const Matched> matched_by(std::size_t instance) const {
    return std::span<const Matched>(matched).subspan(first_match[instance],
                                                     first_match[instance + 1] - first_match[instance]);
  }
};

constexpr std::size_t kNoInstance = static_cast<std::size_t>(-1);

// Each punch goes to the instance whose window holds it with the nearest
// midpoint; on a tie the earliest instance keeps it. The punches are those
// drop_near_duplicate_punches kept, in timestamp order.
void match_punches(const std::vector<const PunchRow*>& punches, EmployeePlan& plan) {
  // The windows by start, each with the latest end among it and those before
  // it: the windows that can hold a time are found from the last one starting
  // by then, going back while an end reaches the time.
  std::vector<std::size_t>& by_start = plan.by_start;
  by_start.resize(plan.windows.size());
  for (std::size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  std::sort(by_start.begin(), by_start.end(),
            [&](std::size_t a, std::size_t b) { return plan.windows[a].start < plan.windows[b].start; });
  std::vector<std::int64_t>& latest_end = plan.latest_end;
  latest_end.resize(by_start.size());
  for (std::size_t k = 0; k < by_start.size(); ++k)
    latest_end[k] = std::max(plan.windows[by_start[k]].end, k > 0 ? latest_end[k - 1] : plan.windows[by_start[k]].end);

  plan.owner.assign(punches.size(), kNoInstance);
  plan.first_match.assign(plan.instances.size() + 1, 0);
  for (std::size_t p = 0; p < punches.size(); ++p) {
    const std::int64_t t = punches[p]->seconds;
    std::size_t k = static_cast<std::size_t>(
        std::upper_bound(by_start.begin(), by_start.end(), t,
                         [&](std::int64_t time, std::size_t i) { return time < plan.windows[i].start; }) -
        by_start.begin());
    std::optional<std::size_t> best;
    std::int64_t best_distance = 0;
    while (k > 0 && latest_end[k - 1] >= t) {
      --k;
      const std::size_t i = by_start[k];
      const Window& w = plan.windows[i];
      if (t > w.end) continue;
      const std::int64_t distance = t > w.midpoint ? t - w.midpoint : w.midpoint - t;
      if (!best || distance < best_distance || (distance == best_distance && i < *best)) {
        best = i;
        best_distance = distance;
      }
    }
    if (!best) continue;
    plan.owner[p] = *best;
    ++plan.first_match[*best + 1];
  }
  for (std::size_t i = 1; i < plan.first_match.size(); ++i) plan.first_match[i] += plan.first_match[i - 1];
  plan.matched.resize(plan.first_match.back());
  // Filled in punch order, so each instance's punches stay in timestamp order.
  std::vector<std::size_t>& next = plan.by_start;
  next.assign(plan.first_match.begin(), plan.first_match.end() - 1);
  for (std::size_t p = 0; p < punches.size(); ++p) {
    if (plan.owner[p] == kNoInstance) continue;
    plan.matched[next[plan.owner[p]]++] = Matched{punches[p], punches[p]->seconds};
  }
}

// `date` is the instance's date as text.
SessionDraft build_draft(std::string_view employee, const ShiftInstance& instance, std::string_view date,
                         const Window& window,
                         std::span<const Matched> matched) {
  // Every matched punch lies in the instance's window by construction.
  const Matched* in = nullptr;
  const Matched* out = nullptr;
  const auto step = rounding_step(instance.rounding_rule);
  if (!step) {
    // The matched punches are in timestamp order already.
    if (matched.size() == 1) {
      const Matched& only = matched.front();
      const bool is_check_in = only.punch->device_serial == kManualSerial ? only.punch->punch != 1
                                                                          : only.seconds <= window.midpoint;
      (is_check_in ? in : out) = &only;
    } else if (matched.size() >= 2) {
      in = &matched.front();
      out = &matched.back();
    }
  } else {
    struct Copy {
      const Matched* source;
      std::string text;
    };
    std::vector<Copy> copies;
    copies.reserve(matched.size());
    for (const auto& m : matched) copies.push_back(Copy{&m, rounded_timestamp(m.punch->timestamp, *step)});
    std::stable_sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.text < b.text; });
    if (copies.size() == 1) {
      const Copy& only = copies.front();
      bool is_check_in;
      if (only.source->punch->device_serial == kManualSerial) {
        is_check_in = only.source->punch->punch != 1;
      } else {
        const auto rounded = parse_timestamp_text(only.text);
        const std::int64_t t = rounded ? seconds_of(*rounded) : only.source->seconds;
        is_check_in = t <= window.midpoint;
      }
      (is_check_in ? in : out) = only.source;
    } else if (copies.size() >= 2) {
      in = copies.front().source;
      out = copies.back().source;
    }
  }

  SessionDraft draft;
  draft.user_id = employee;
  draft.shift_id = instance.shift_id;
  draft.work_date = date;
  if (in) {
    draft.check_in = in->punch->timestamp;
    draft.punch_in_id = in->punch->id;
  }
  if (out) {
    draft.check_out = out->punch->timestamp;
    draft.punch_out_id = out->punch->id;
  }
  if (in && out) {
    const std::int64_t s = out->seconds - in->seconds;
    if (s > kLongestSessionSeconds) {
      draft.status = SessionStatus::Incomplete;
      draft.check_out.reset();
      draft.punch_out_id.reset();
      draft.needs_admin_review = true;
    } else {
      draft.status = SessionStatus::OnTime;
      if (s >= 0) draft.duration_minutes = std::max<std::int64_t>(s / 60 - instance.break_deduction, 0);
    }
  } else if (in) {
    draft.status = SessionStatus::MissingOut;
  } else if (out) {
    draft.status = SessionStatus::MissingIn;
  } else {
    draft.status = SessionStatus::Absent;
  }
  const auto date_of = [](std::string_view stamp) { return stamp.substr(0, 10); };
  draft.is_overnight = instance.is_overnight ||
                       (draft.check_in && draft.check_out && date_of(*draft.check_in) != date_of(*draft.check_out));
  return draft;
}

// The days of the range holding a settled scheduled session, from the rows
// as read: a draft on any other day cannot find a settled twin, so its
// look-up is skipped. A row whose columns did not read as their types counts
// as well; a superset only costs a look-up that then decides.
std::set<std::pair<std::string_view, std::string_view>> days_with_settled_sessions(
    const std::vector<StoredSession>& stored) {
  std::set<std::pair<std::string_view, std::string_view>> days;
  for (const StoredSession& s : stored) {
    if (is_settled(s) && (s.is_unscheduled == 0 || !s.comparable)) days.emplace(s.user_id, s.work_date);
  }
  return days;
}

// The drafts that stand to be written: a day the administrator settled with
// the same punches keeps its session, and a day's draft without a shift first
// clears that day's rebuildable shift-less row.
Result<std::vector<const SessionDraft*>> drafts_to_write(
    db::Connection& connection, const std::vector<SessionDraft>& drafts,
    const std::set<std::pair<std::string_view, std::string_view>>& settled_days) {
  std::vector<const SessionDraft*> to_write;
  if (drafts.empty()) return to_write;
  to_write.reserve(drafts.size());
  auto kept = connection.prepare(settled_twin_sql(false));
  if (!kept) return fail(kept.error());
  auto unshifted = connection.prepare(
      "DELETE FROM attendance_sessions WHERE user_id = ?1 AND work_date = ?2 AND shift_id IS NULL "
      "AND is_unscheduled = 0 AND " +
      rebuildable_review_sql());
  if (!unshifted) return fail(unshifted.error());
  for (const auto& d : drafts) {
    if (!settled_days.empty() && settled_days.count({d.user_id, d.work_date})) {
      if (auto r = kept->reset(); !r) return fail(r.error());
      if (auto b = kept->bind_all(d.user_id, d.work_date, d.punch_in_id, d.punch_out_id, d.check_in, d.check_out); !b)
        return fail(b.error());
      auto found = kept->step();
      if (!found) return fail(found.error());
      const bool settled = *found;
      if (auto r = kept->reset(); !r) return fail(r.error());
      if (settled) continue;
    }
    if (!d.shift_id) {
      if (auto r = unshifted->reset(); !r) return fail(r.error());
      if (auto b = unshifted->bind_all(d.user_id, d.work_date); !b) return fail(b.error());
      if (auto done = unshifted->run(); !done) return fail(done.error());
    }
    to_write.push_back(&d);
  }
  return to_write;
}

// The stored row a draft with a shift rewrites in place: the one with its
// employee, date and shift. Rows come ordered by those three. Drafts mostly
// come in the same order, so the search starts at `cursor`, where the last
// one ended, and widens forward from there.
const StoredSession* stored_twin(const std::vector<StoredSession>& stored, const SessionDraft& d,
                                 std::size_t& cursor) {
  auto key_less = [](const StoredSession& s, const SessionDraft& draft) {
    if (const int c = s.user_id.compare(draft.user_id); c != 0) return c < 0;
    if (const int c = s.work_date.compare(draft.work_date); c != 0) return c < 0;
    return s.shift_id < draft.shift_id;  // a null shift sorts first, as in SQL
  };
  // Every row before `low` sorts before the draft.
  auto low = stored.begin() + static_cast<std::ptrdiff_t>(std::min(cursor, stored.size()));
  if (low != stored.begin() && !key_less(*(low - 1), d)) low = stored.begin();
  auto high = stored.end();
  for (std::size_t step = 1; static_cast<std::size_t>(stored.end() - low) > step; step *= 2) {
    const auto probe = low + static_cast<std::ptrdiff_t>(step);
    if (!key_less(*probe, d)) {
      high = probe;
      break;
    }
    low = probe + 1;
  }
  auto it = std::lower_bound(low, high, d, key_less);
  cursor = static_cast<std::size_t>(it - stored.begin());
  if (it == stored.end() || it->user_id != d.user_id || it->work_date != d.work_date || it->shift_id != d.shift_id)
    return nullptr;
  return &*it;
}

const char* review_of(const SessionDraft& d) { return d.needs_admin_review ? "PENDING" : "NONE"; }

// True when writing the draft over its stored row would leave every column
// the run owns as it is (the expected minutes are the day evaluation's).
bool rewrite_changes_nothing(const StoredSession& s, const SessionDraft& d) {
  if (!s.comparable) return false;
  const bool rebuildable = is_rebuildable(s);
  const std::string_view review = !d.needs_admin_review && !rebuildable ? s.review_status : review_of(d);
  return s.check_in == d.check_in && s.check_out == d.check_out && s.duration_minutes == d.duration_minutes &&
         s.status == session_status_text(d.status) && s.is_overnight == (d.is_overnight ? 1 : 0) &&
         s.punch_in_id == d.punch_in_id && s.punch_out_id == d.punch_out_id && s.is_unscheduled == 0 &&
         s.needs_admin_review == (d.needs_admin_review ? 1 : 0) && s.review_status == review &&
         (!rebuildable || (!s.reviewed_by && !s.reviewed_at && !s.admin_notes)) && s.late_minutes == 0 &&
         s.early_departure_minutes == 0 && s.overtime_minutes == 0;
}

// The range's sessions as the scheduled pass read them, and the connection's
// count of changed rows just after: while that count stands, the rows are
// what the table holds.
struct SessionsAsRead {
  StoredSessions rows;
  sqlite3_int64 changes_after_read = -1;
};

// True when a session's reference to a punch still holds: no punch and no
// time, or a live punch of the run (ordered by timestamp) with that id at that
// exact time. False may also mean the punch lies outside the run's; the
// database then decides.
bool punch_unchanged(const std::vector<PunchRow>& punches, const std::optional<std::int64_t>& id,
                     const std::optional<std::string_view>& time) {
  if (!id || !time) return !id && !time;
  auto at = std::lower_bound(punches.begin(), punches.end(), *time,
                             [](const PunchRow& p, std::string_view t) { return p.timestamp < t; });
  for (; at != punches.end() && at->timestamp == *time; ++at) {
    if (at->id == *id) return true;
  }
  return false;
}

Status write_drafts(db::Connection& connection, std::string_view from, std::string_view to,
                    const std::optional<std::string>& user, const std::vector<PunchRow>& punches,
                    const std::vector<SessionDraft>& drafts,
                    const std::vector<std::int64_t>& expected_minutes, SessionsAsRead& as_read) {
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(kBegin + transaction.error());
  // Room for a row per draft and a tenth more for floating rows.
  const auto load = [&] {
    return load_stored_sessions(connection, from, to, user, StoredSessionKind::Any, drafts.size() + drafts.size() / 10);
  };
  const sqlite3_int64 changes_before = sqlite3_total_changes64(connection.handle());
  auto loaded = load();
  if (!loaded) return fail(loaded.error());
  // Only a settled session can need its review reset or keep a draft from
  // being written: with none among the rows neither is asked of the
  // database, and the reset only when a settled row's punches are not found
  // unchanged among the run's.
  bool any_settled = false, any_unconfirmed = false;
  for (const StoredSession& s : loaded->rows) {
    if (!is_settled(s)) continue;
    any_settled = true;
    if (!s.comparable || !punch_unchanged(punches, s.punch_in_id, s.check_in) ||
        !punch_unchanged(punches, s.punch_out_id, s.check_out)) {
      any_unconfirmed = true;
      break;
    }
  }
  if (any_unconfirmed) {
    if (auto reset = reset_changed_reviews(connection, from, to, user); !reset) return reset;
  }
  auto to_write = drafts_to_write(connection, drafts,
                                  any_settled ? days_with_settled_sessions(loaded->rows)
                                              : std::set<std::pair<std::string_view, std::string_view>>{});
  if (!to_write) return fail(to_write.error());
  // A reset or a cleared shift-less row changed what the rows hold.
  if (sqlite3_total_changes64(connection.handle()) != changes_before) {
    loaded = load();
    if (!loaded) return fail(loaded.error());
  }
  as_read.changes_after_read = sqlite3_total_changes64(connection.handle());
  const std::vector<StoredSession>* stored = &loaded->rows;

  // A draft with a shift rewrites its stored row in place, so the row keeps its
  // id (and what refers to it, such as a lateness waiver, keeps its session);
  // an equal row is not written at all.
  std::vector<bool> rewritten(stored->size(), false);
  std::size_t twin_cursor = 0;
  std::vector<const SessionDraft*> changed;
  for (const SessionDraft* d : *to_write) {
    const StoredSession* twin = d->shift_id ? stored_twin(*stored, *d, twin_cursor) : nullptr;
    if (twin) rewritten[static_cast<std::size_t>(twin - stored->data())] = true;
    if (!twin || !rewrite_changes_nothing(*twin, *d)) changed.push_back(d);
  }
  // Every other rebuildable row of the range outside finalized periods is
  // stale. Floating rows the unscheduled pass rebuilds are left to it, so that
  // one it computes again unchanged stays in place.
  std::vector<std::int64_t> stale;
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const StoredSession& s = (*stored)[i];
    if (rewritten[i] || !is_rebuildable(s) || s.in_finalized_period) continue;
    if (s.is_unscheduled == 1 && is_floating_rebuildable(s)) continue;
    stale.push_back(s.id);
  }
  if (auto cleared = delete_sessions(connection, stale); !cleared) return fail(kClearStale + cleared.error());

  const RowBatchSql upsert{
      "INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, duration_minutes, status, "
      "is_overnight, punch_in_id, punch_out_id, is_unscheduled, needs_admin_review, review_status, late_minutes, "
      "early_departure_minutes, overtime_minutes, scheduled_minutes, calculated_at, updated_at) VALUES",
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 0, 0, 0, ?, datetime('now'), datetime('now'))",
      "ON CONFLICT (user_id, work_date, shift_id) DO UPDATE SET check_in = excluded.check_in, "
      "check_out = excluded.check_out, duration_minutes = excluded.duration_minutes, status = excluded.status, "
      "is_overnight = excluded.is_overnight, punch_in_id = excluded.punch_in_id, punch_out_id = excluded.punch_out_id, "
      "is_unscheduled = 0, needs_admin_review = excluded.needs_admin_review, "
      "review_status = CASE WHEN excluded.review_status = 'NONE' AND NOT " + rebuildable_review_sql() +
          " THEN attendance_sessions.review_status ELSE excluded.review_status END, "
          // A rebuildable row kept for its id reads as a new one would.
          "reviewed_by = CASE WHEN " + rebuildable_review_sql() + " THEN NULL ELSE reviewed_by END, "
          "reviewed_at = CASE WHEN " + rebuildable_review_sql() + " THEN NULL ELSE reviewed_at END, "
          "admin_notes = CASE WHEN " + rebuildable_review_sql() + " THEN NULL ELSE admin_notes END, "
          "scheduled_minutes = CASE WHEN " + rebuildable_review_sql() +
          " THEN excluded.scheduled_minutes ELSE scheduled_minutes END, "
          "late_minutes = 0, early_departure_minutes = 0, overtime_minutes = 0, "
          "calculated_at = datetime('now'), updated_at = datetime('now')",
      13};
  if (auto done = write_row_batches(connection, upsert, changed.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      const SessionDraft& d = *changed[i];
                                      return bind_from(statement, position, d.user_id, d.shift_id, d.work_date,
                                                       d.check_in, d.check_out, d.duration_minutes,
                                                       session_status_text(d.status), d.is_overnight, d.punch_in_id,
                                                       d.punch_out_id, d.needs_admin_review, review_of(d),
                                                       expected_minutes[static_cast<std::size_t>(&d - drafts.data())]);
                                    });
      !done)
    return done;
  if (auto committed = transaction->commit(); !committed) return fail(kCommit + committed.error());
  as_read.rows = std::move(*loaded);
  return {};
}

// The rows as read while nothing has changed a row since, and every row read
// as the type of its column (so they sort as SQLite sorts them).
const std::vector<StoredSession>* sessions_still_as_read(db::Connection& connection, const SessionsAsRead& as_read) {
  if (as_read.changes_after_read < 0 || sqlite3_total_changes64(connection.handle()) != as_read.changes_after_read)
    return nullptr;
  for (const StoredSession& s : as_read.rows.rows) {
    if (!s.comparable) return nullptr;
  }
  return &as_read.rows.rows;
}

}  // namespace

std::pair<DateTime, DateTime> shift_window_bounds(const ShiftInstance& instance) {
  const Window w = window_of(instance);
  return {DateTime::from_seconds_since_epoch(w.start), DateTime::from_seconds_since_epoch(w.end)};
}

bool window_contains_punch(const DateTime& punch, const ShiftInstance& instance) {
  const Window w = window_of(instance);
  const std::int64_t t = seconds_of(punch);
  return w.start <= t && t <= w.end;
}

DateTime window_midpoint(const ShiftInstance& instance) {
  return DateTime::from_seconds_since_epoch(window_of(instance).midpoint);
}

std::int64_t distance_to_window_midpoint(const DateTime& punch, const ShiftInstance& instance) {
  const std::int64_t d = seconds_of(punch) - window_of(instance).midpoint;
  return d < 0 ? -d : d;
}

DateTime local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DateTime t;
  t.date = Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = std::min(local.tm_sec, 59);
  return t;
}

namespace {

Status rebuild_attendance_range(db::Connection& connection, std::string_view from, std::string_view to,
                                const std::optional<std::string>& user, const LocalClock& clock) {
  auto rules = load_active_shift_defs(connection);
  if (!rules) return fail(rules.error());
  auto punches = load_punches_in_range(connection, from, to);
  if (!punches) return fail(punches.error());
  auto expected = load_expected_shifts(connection, from, to, *rules);
  if (!expected) return fail(expected.error());
  auto excused = load_excused_days(connection, from, to);
  if (!excused) return fail(excused.error());

  drop_near_duplicate_punches(punches->rows);
  std::unordered_map<std::string_view, std::vector<const PunchRow*>> punches_of;
  for (const auto& punch : punches->rows) {
    if (user && punch.user_id != *user) continue;
    punches_of[punch.user_id].push_back(&punch);
  }

  const auto first = parse_iso_date(from);
  if (!first) return fail(kInvalidStart);
  const auto last = parse_iso_date(to);
  if (!last) return fail(kInvalidEnd);

  std::set<std::string> employees;
  for (const auto& [employee, list] : punches_of) employees.insert(std::string(employee));
  const std::string* last_added = nullptr;  // the map holds an employee's days together
  for (const auto& [day, shift] : *expected) {
    if ((user && day.first != *user) || (last_added && *last_added == day.first)) continue;
    employees.insert(day.first);
    last_added = &day.first;
  }

  const std::int64_t now = seconds_of(clock());

  // The evaluation's reads that no session write changes come first, so the
  // write lock a changing run takes is not held over them; they also give each
  // session the expected minutes the evaluation would write into it.
  auto reads = read_day_evaluation_inputs(connection, from, to, user, *expected);
  if (!reads) return fail(reads.error());
  DayEvaluationReads& evaluation_reads = *reads;

  std::vector<SessionDraft> drafts;
  drafts.reserve(expected->size());
  std::vector<std::int64_t> drafts_expected_minutes;
  drafts_expected_minutes.reserve(expected->size());
  ClaimedPunches claimed;
  claimed.reserve(punches->rows.size());
  static const std::vector<const PunchRow*> kNoPunches;
  EmployeePlan plan;
  for (const auto& employee : employees) {
    plan.clear();
    // The employee's days come in date order; only dates of the range hold a
    // shift instance.
    for (auto it = expected->lower_bound({employee, std::string()});
         it != expected->end() && it->first.first == employee; ++it) {
      const auto date = parse_iso_date(it->first.second);
      if (!date || *date < *first || *last < *date) continue;
      const ShiftRule& rule = it->second.rule;
      const auto start = parse_shift_time(rule.start_time);
      const auto end = parse_shift_time(rule.end_time);
      if (!start || !end) return fail(kInvalidShiftTime);
      ShiftInstance instance{it->second.shift_id, rule.rounding_rule, *start, *end, rule.tolerance_minutes,
                             rule.break_deduction_mins, *date, rule.is_overnight};
      plan.windows.push_back(window_of(instance));
      plan.instances.push_back(std::move(instance));
      plan.dates.push_back(it->first.second);  // read as a date, so written as one
      plan.expected_minutes.push_back(expected_work_minutes(evaluation_reads, employee, it->second));
    }
    auto own = punches_of.find(employee);
    match_punches(own != punches_of.end() ? own->second : kNoPunches, plan);

    for (std::size_t i = 0; i < plan.instances.size(); ++i) {
      SessionDraft draft =
          build_draft(employee, plan.instances[i], plan.dates[i], plan.windows[i], plan.matched_by(i));
      // A shift without punches is an absence only once it is over, and never
      // on excused leave.
      if (draft.status == SessionStatus::Absent &&
          (plan.windows[i].end > now || excused->count({employee, draft.work_date})))
        continue;
      for (const Matched& m : plan.matched_by(i)) claimed.insert(m.punch->id);
      drafts.push_back(std::move(draft));
      drafts_expected_minutes.push_back(plan.expected_minutes[i]);
    }
  }

  SessionsAsRead sessions;
  if (auto written = write_drafts(connection, from, to, user, punches->rows, drafts, drafts_expected_minutes, sessions);
      !written)
    return written;
  // The punches read above serve the unscheduled pass as well: one run reads
  // and filters them once.
  if (auto unscheduled = run_unscheduled_pass(connection, from, to, user, claimed, punches->rows,
                                              sessions_still_as_read(connection, sessions));
      !unscheduled)
    return unscheduled;
  return evaluate_attendance_days(connection, evaluation_reads, sessions_still_as_read(connection, sessions));
}

Status rebuild_in_transaction(db::Connection& connection, std::string_view from, std::string_view to,
                              const std::optional<std::string>& user, const LocalClock& clock,
                              db::TransactionKind kind) {
  auto transaction = db::Transaction::begin(connection, kind);
  if (!transaction) return fail(kBeginRun + transaction.error());
  if (auto rebuilt = rebuild_attendance_range(connection, from, to, user, clock); !rebuilt) return rebuilt;
  if (auto committed = transaction->commit(); !committed) return fail(kCommitRun + committed.error());
  return {};
}

bool failed_on_a_busy_database(const std::string& error) {
  const std::string_view busy = sqlite3_errstr(SQLITE_BUSY);
  return error.size() >= busy.size() && error.compare(error.size() - busy.size(), busy.size(), busy) == 0;
}

}  // namespace

// One run's writes land together: a run that fails or is ended half-way
// leaves the previous results whole rather than a range half rebuilt, and
// the run pays for one synced commit instead of one per unscheduled session.
// Every read and write of the run is in that one transaction, so the reads
// the run builds on are the ones its writes replace. The write lock is taken
// only by the run's first write: a run that finds everything as it should be
// never takes it, and one that writes holds it from its first change. If
// another connection wrote meanwhile, SQLite refuses that first write at once
// (the run's reads are out of date); the run is then made again from the
// start with the write lock taken ahead, waiting for it as any writer does.
Status reconcile_attendance_range(db::Connection& connection, std::string_view from, std::string_view to,
                                  const std::optional<std::string>& user, const LocalClock& clock) {
  // Inside a caller's transaction the run is a savepoint of it: the caller's
  // locks and reads are its own.
  if (sqlite3_get_autocommit(connection.handle()) != 0) {
    auto deferred = rebuild_in_transaction(connection, from, to, user, clock, db::TransactionKind::Deferred);
    if (deferred || !failed_on_a_busy_database(deferred.error())) return deferred;
  }
  return rebuild_in_transaction(connection, from, to, user, clock, db::TransactionKind::Immediate);
}

}  // namespace mt::engine
