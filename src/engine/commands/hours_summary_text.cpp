// The hours summary's reply, written as text straight from the summary.
#include <string>
#include <vector>

#include "dispatch/json_writer.hpp"
#include "engine/commands/hours_summary.hpp"

namespace mt::engine {
namespace {

// The reply's keys, escaped once for the many days written with them.
struct ReplyKeys {
  // Each key is listed once even where several objects use it: `name` serves both an employee and
  // a planned shift. Member order here has no effect on the reply, whose field order comes from
  // the chains of calls in the write functions below.
  JsonKey shift_id{"shift_id"};
  JsonKey name{"name"};
  JsonKey color{"color"};
  JsonKey start_time{"start_time"};
  JsonKey end_time{"end_time"};
  JsonKey scheduled_hours{"scheduled_hours"};
  JsonKey status{"status"};
  JsonKey source{"source"};
  JsonKey date{"date"};
  JsonKey clock_in{"clock_in"};
  JsonKey clock_out{"clock_out"};
  JsonKey hours{"hours"};
  JsonKey minutes{"minutes"};
  JsonKey overnight{"overnight"};
  JsonKey late{"late"};
  JsonKey late_minutes{"late_minutes"};
  JsonKey early_leave{"early_leave"};
  JsonKey leave_early_minutes{"leave_early_minutes"};
  JsonKey missing_punch{"missing_punch"};
  JsonKey overtime_minutes{"overtime_minutes"};
  JsonKey scheduled{"scheduled"};
  JsonKey record_ids{"record_ids"};
  JsonKey is_unscheduled{"is_unscheduled"};
  JsonKey needs_admin_review{"needs_admin_review"};
  JsonKey review_status{"review_status"};
  JsonKey expected_minutes{"expected_minutes"};
  JsonKey actual_minutes{"actual_minutes"};
  JsonKey missing_minutes{"missing_minutes"};
  JsonKey expected_source{"expected_source"};
  JsonKey short_time{"short_time"};
  JsonKey pending_minutes{"pending_minutes"};
  JsonKey settled{"settled"};
  JsonKey finalized_period{"finalized_period"};
  JsonKey start_date{"start_date"};
  JsonKey end_date{"end_date"};
  JsonKey user_id{"user_id"};
  JsonKey days{"days"};
  JsonKey total_minutes{"total_minutes"};
  JsonKey total_hours{"total_hours"};
  JsonKey total_overtime_minutes{"total_overtime_minutes"};
  JsonKey days_present{"days_present"};
  JsonKey days_late{"days_late"};
  JsonKey days_incomplete{"days_incomplete"};
  JsonKey days_scheduled{"days_scheduled"};
  JsonKey avg_hours{"avg_hours"};
  JsonKey total_pending_minutes{"total_pending_minutes"};
};

// The keys are built on the first call and live until the program ends, so the reference stays
// valid for every writer. C++ guarantees that concurrent first calls still build them once.
const ReplyKeys& reply_keys() {
  static const ReplyKeys keys;
  return keys;
}

// Writes one complete object as the value of a key the caller has already written. Colour and
// status are fixed texts, the same for every shift; the rest comes from `info`.
void write_scheduled(JsonWriter& out, const ScheduledDayInfo& info) {
  const ReplyKeys& k = reply_keys();
  out.begin_object()
      .key(k.shift_id).number(info.shift_id)
      .key(k.name).text(info.name)
      .key(k.color).text("primary")
      .key(k.start_time).text(info.start_time)
      .key(k.end_time).text(info.end_time)
      .key(k.scheduled_hours).number(info.scheduled_hours)
      .key(k.status).text("scheduled")
      .key(k.source).text(info.source)
      .end_object();
}

// Fields go out in call order, so moving a call changes the reply's layout. Where a value may be
// absent, its key is written first and each branch then writes exactly one value, which keeps the
// object well formed.
void write_day(JsonWriter& out, const HoursDayRow& day) {
  const ReplyKeys& k = reply_keys();
  out.begin_object()
      .key(k.date).text(day.date)
      .key(k.clock_in).text(day.clock_in)
      .key(k.clock_out).text(day.clock_out)
      .key(k.hours);
  if (day.minutes) {
    // Dividing by 60.0 keeps the fraction: 450 minutes give 7.5 hours. Zero minutes still give 0
    // here, while null is kept for a day without minutes, such as one that misses a punch and
    // counted nothing.
    out.number(static_cast<double>(*day.minutes) / 60.0);
  } else {
    out.null();
  }
  out.key(k.minutes).number(day.minutes)
      .key(k.overnight).boolean(day.overnight)
      .key(k.late).boolean(day.late)
      .key(k.late_minutes).number(day.late_minutes)
      .key(k.early_leave).boolean(day.early_leave)
      .key(k.leave_early_minutes).number(day.leave_early_minutes)
      .key(k.missing_punch).boolean(day.missing_punch)
      .key(k.overtime_minutes).number(day.overtime_minutes)
      .key(k.scheduled);
  if (day.scheduled) {
    write_scheduled(out, *day.scheduled);
  } else {
    out.null();
  }
  out.key(k.record_ids).begin_array();
  // Ids keep the order in which the merge gathered them; a day without punches gives an empty
  // array, not null.
  for (const std::int64_t id : day.record_ids) out.number(id);
  out.end_array()
      .key(k.is_unscheduled).boolean(day.is_unscheduled)
      .key(k.needs_admin_review).boolean(day.needs_admin_review)
      .key(k.review_status).text(day.review_status)
      .key(k.expected_minutes).number(day.expected_minutes)
      .key(k.actual_minutes).number(day.actual_minutes)
      .key(k.missing_minutes).number(day.missing_minutes)
      .key(k.expected_source).text(day.expected_source)
      .key(k.short_time).boolean(day.short_time)
      .key(k.pending_minutes).number(day.pending_minutes)
      .key(k.settled).boolean(day.settled)
      .key(k.finalized_period);
  if (day.finalized_period) {
    out.begin_object()
        .key(k.name).text(day.finalized_period->name)
        .key(k.start_date).text(day.finalized_period->start_date)
        .key(k.end_date).text(day.finalized_period->end_date)
        .end_object();
  } else {
    out.null();
  }
  out.end_object();
}

// The totals are written as `summarise` left them and are not added up again from the days.
void write_user(JsonWriter& out, const HoursSummaryUser& user) {
  const ReplyKeys& k = reply_keys();
  out.begin_object().key(k.user_id).text(user.user_id).key(k.name).text(user.name).key(k.days).begin_array();
  // Days come in date order, and a row of rejected sessions directly follows its date's own row,
  // so one date can appear twice.
  for (const auto& day : user.days) write_day(out, day);
  out.end_array()
      .key(k.total_minutes).number(user.total_minutes)
      .key(k.total_hours).number(user.total_hours)
      .key(k.total_overtime_minutes).number(user.total_overtime_minutes)
      .key(k.days_present).number(user.days_present)
      .key(k.days_late).number(user.days_late)
      .key(k.days_incomplete).number(user.days_incomplete)
      .key(k.days_scheduled).number(user.days_scheduled)
      .key(k.avg_hours).number(user.avg_hours)
      .key(k.total_pending_minutes).number(user.total_pending_minutes)
      .end_object();
}

}  // namespace

std::string hours_summary_text(const std::vector<HoursSummaryUser>& users) {
  // A day takes 470 to 680 bytes (the most with a planned shift), an
  // employee's totals about 280: room for the most, so that the text is
  // never moved while it grows.
  std::size_t days = 0;
  // Counts rows rather than dates, so that separate rejected rows get room too.
  for (const auto& user : users) days += user.days.size();
  JsonWriter out;
  // Three day rows for two employees reserve 736 * 3 + 288 * 2 + 2 = 2786 bytes. A field added to
  // the write functions makes these sizes grow, so the factors must keep pace.
  out.reserve(736 * days + 288 * users.size() + 2);
  out.begin_array();
  // Keeps the caller's order, which `build_hours_summary` has sorted by name.
  for (const auto& user : users) write_user(out, user);
  out.end_array();
  return out.take();
}

}  // namespace mt::engine
