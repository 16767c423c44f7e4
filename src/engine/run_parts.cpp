#include "engine/run_parts.hpp"

#include <algorithm>

namespace mt::engine {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// How far beyond the run's ends a part reads at most: a shift whose margin
// reaches further than that is read as if its margin stopped there.
constexpr std::int64_t kFurthestBeyondRun = 64;

// Whole days that cover the widest margin of any shift window (the active
// rules' and the one a schedule row without an active shift takes).
std::int64_t margin_days(const std::vector<ShiftRule>& rules) {
  std::int64_t widest = fallback_shift_rule("", "", "", std::nullopt).tolerance_minutes;
  for (const ShiftRule& rule : rules) widest = std::max(widest, rule.tolerance_minutes);
  constexpr std::int64_t kBeyondAnyRange = 10'000'000;  // more days than dates can name
  return std::min(widest / 1440 + 1, kBeyondAnyRange);
}

}  // namespace

std::vector<RunPart> parts_of(std::string_view from, std::string_view to) {
  const auto first = parse_iso_date(from);
  const auto last = parse_iso_date(to);
  if (!first || !last || *last < *first || (first->year == last->year && first->month == last->month))
    return {RunPart{std::string(from), std::string(to), std::nullopt}};
  std::vector<RunPart> parts;
  for (Date start = *first; start <= *last;) {
    const Date month_end{start.year, start.month, days_in_month(start.year, start.month)};
    const Date end = std::min(month_end, *last);
    parts.push_back(RunPart{format_iso_date(start), format_iso_date(end), std::pair{*first, *last}, start == *first,
                            end == *last});
    start = end.plus_days(1);
  }
  return parts;
}

PartReach reach_of(const RunPart& part, const Date& first, const Date& last, const std::vector<ShiftRule>& rules) {
  const auto [run_first, run_last] = part.run.value_or(std::pair{first, last});
  const std::int64_t margin = margin_days(rules);
  const auto around = [&](std::int64_t day) {
    return Date::from_days_since_epoch(std::clamp(day, run_first.days_since_epoch() - kFurthestBeyondRun,
                                                  run_last.days_since_epoch() + kFurthestBeyondRun));
  };
  const std::int64_t a = first.days_since_epoch();
  const std::int64_t b = last.days_since_epoch();
  PartReach reach;
  reach.dates = DraftDates{first, last, around(a - 2 * margin - 2), around(b + 2 * margin + 2)};
  reach.matched_from = format_iso_date(reach.dates.matched_from);
  reach.matched_to = format_iso_date(reach.dates.matched_to);
  const Date punches_from = around(a - margin - 1);
  reach.dates_read_from = punches_from;
  reach.punches_from = format_iso_date(punches_from);
  reach.punches_to = format_iso_date(around(b + margin + 1));
  reach.read_from = (punches_from.days_since_epoch() - 1) * kSecondsPerDay;
  reach.counted_from = (a - margin - 1) * kSecondsPerDay;
  return reach;
}

Status read_further_back(db::Connection& connection, const PartReach& reach,
                         std::optional<std::int64_t> open_to_earlier, const ClaimedPunches& decided,
                         PunchList& punches) {
  // Each time twice as many days further back: a stretch of punches without
  // a pause is short, and the reads stop once one starts after it began.
  std::int64_t first_day = reach.dates_read_from.days_since_epoch();
  for (std::int64_t back = 1; open_to_earlier && *open_to_earlier >= reach.counted_from; back *= 2) {
    first_day -= back;
    auto earlier = load_punches_in_range(connection, format_iso_date(Date::from_days_since_epoch(first_day)),
                                         reach.punches_to);
    if (!earlier) return fail(earlier.error());
    punches = std::move(*earlier);
    open_to_earlier = drop_near_duplicate_punches(punches.rows, (first_day - 1) * kSecondsPerDay, decided);
  }
  return {};
}

ExpectedBeside::ExpectedBeside(ExpectedShiftMap& read, std::string_view from, std::string_view to) : read_(read) {
  for (auto it = read_.begin(); it != read_.end();) {
    const std::string& date = it->first.second;
    if (date < from || to < date) aside_.insert(aside_.end(), read_.extract(it++));
    else ++it;
  }
}

void ExpectedBeside::put_back() {
  while (!aside_.empty()) put_back_.push_back(read_.insert(aside_.extract(aside_.begin())).position);
}

void ExpectedBeside::set_aside() {
  for (const auto it : put_back_) aside_.insert(read_.extract(it));
  put_back_.clear();
}

}  // namespace mt::engine
