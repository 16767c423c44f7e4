// The parts a run is made in and what each part reads beyond its own dates,
// so that every day it rebuilds gets the sessions a run over every day of
// its employees would give it: a part reads the punches and shift plans
// around it, within the run and beyond its ends alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/scheduled_drafts.hpp"

namespace mt::engine {

// A part of a run: the dates it rebuilds and, when the run is made in parts,
// the dates of the whole run. What a part reads reaches into the rest of the
// run as far as its shifts' margins need, and beyond the run's ends as well.
// The days beside the run are looked at from the ends that are the run's.
struct RunPart {
  std::string from, to;
  std::optional<std::pair<Date, Date>> run;
  bool run_starts = true, run_ends = true;
};

// A month each, in date order; the whole range as one part when its dates do
// not both read, when it ends before it starts, or when it lies in one month.
std::vector<RunPart> parts_of(std::string_view from, std::string_view to);

// What a part reads beyond its own dates so that it rebuilds them exactly as
// a run over every day would. A shift window lies within its date less the
// margin and two days after its date plus the margin: the part's sessions are
// made of punches from a day before its first date less the margin on (the
// unscheduled pass pairs a punch into the business day before its date at
// most), the shift instances that could take one of those punches lie up to
// the same reach again around them, and a punch's fate as a near-duplicate
// depends on the employee's punches just before it, so one more day of
// punches is read ahead of those that count.
struct PartReach {
  DraftDates dates;
  std::string matched_from, matched_to;  // the expected shifts read, as texts
  std::string punches_from, punches_to;  // as load_punches_in_range takes them (a day more each side)
  Date dates_read_from;                  // punches_from, read
  // Where the punches read start, and the earliest punch that counts for the
  // part (seconds on the zone-less scale).
  std::int64_t read_from = 0;
  std::int64_t counted_from = 0;
};

// `first` and `last` are the part's own dates, read; `rules` the active
// shift rules.
PartReach reach_of(const RunPart& part, const Date& first, const Date& last, const std::vector<ShiftRule>& rules);

// `punches` were read from `reach` on and filtered by
// drop_near_duplicate_punches from `reach.read_from`, which answered
// `open_to_earlier`. Where an employee punched without a two-minute pause
// from the start of those read into those that count, they are read again
// from further back until that stretch starts, so that the ones that count
// are kept or dropped as a read of the whole table would keep or drop them.
// `decided` names the punches the decided sessions hold, as for the filter.
Status read_further_back(db::Connection& connection, const PartReach& reach,
                         std::optional<std::int64_t> open_to_earlier, const ClaimedPunches& decided,
                         PunchList& punches);

// The expected shifts read for a part, split without a copy: those of the
// part's own dates stay in the map, which the day evaluation reads; those of
// the dates beside are set aside, and put back while the drafts, which match
// punches to both, are made. An entry keeps its address throughout.
class ExpectedBeside {
 public:
  ExpectedBeside(ExpectedShiftMap& read, std::string_view from, std::string_view to);
  ExpectedBeside(const ExpectedBeside&) = delete;
  ExpectedBeside& operator=(const ExpectedBeside&) = delete;
  void put_back();
  // Again out of the map; nothing when they are out already.
  void set_aside();

 private:
  ExpectedShiftMap& read_;
  ExpectedShiftMap aside_;
  std::vector<ExpectedShiftMap::iterator> put_back_;
};

}  // namespace mt::engine
