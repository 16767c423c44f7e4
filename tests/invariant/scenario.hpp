// A generated attendance scenario: a few employees with their plans and the
// punches they make over two weeks across a month's end, and the steps the
// shop takes on them (syncs, a second terminal, a USB file, the punch
// editor's additions, moves and deletions and "Fix times", the owner's
// decisions, plan and shift timing changes, a finalized payroll period and
// recalculations). Every step names what it acts on by values that stay
// meaningful when other steps are removed (an employee, a date, the n-th
// session awaiting review), so a failing scenario can be shrunk by dropping
// steps and written down as a table row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mt::invariant {

// The first and last work dates of every scenario; worked days lie strictly
// inside, so no night reaches past the span.
inline constexpr const char* kSpanFrom = "2025-02-22";
inline constexpr const char* kSpanTo = "2025-03-07";

// The catalogue the scenarios plan with (ids of shift_defs rows).
inline constexpr std::int64_t kMorning = 1;      // 08:00-16:00, seeded
inline constexpr std::int64_t kNight = 3;        // 22:00-06:00, seeded
inline constexpr std::int64_t kSplit = 20;       // 11:00-23:00, break 180
inline constexpr std::int64_t kGuardDay = 21;    // 07:00-19:00, break 60
inline constexpr std::int64_t kGuardNight = 22;  // 19:00-07:00, break 60
inline constexpr std::int64_t kTen = 23;         // 08:00-18:00, tolerance 120
inline constexpr std::int64_t kLongNight = 24;   // 20:00-06:00, tolerance 120

struct Plan {
  std::string user;
  std::string date;
  std::int64_t shift = 0;
};

struct Punch {
  std::string user;
  std::string time;  // "YYYY-MM-DD HH:MM:SS"
};

struct Step {
  enum class Kind {
    Sync,         // punches from the terminal, then the sync's recalculation of their dates (or none: an automatic
                  // sync, read by the hours view and payroll before anything recalculates)
    SecondTerminal,  // the same from another terminal
    UsbFile,      // the same from a USB file ("T" spelling)
    HandAdd,      // the punch editor adds one punch, then recalculates its date
    FixTimes,     // "Fix times" on the n-th session of an employee, then the dialog's recalculation
    Decide,       // approve or reject the n-th session of an employee awaiting review
    PlanChange,   // plan (or unplan) a date, then the Scheduler's recalculation
    Recalculate,  // a run over a range, for one employee or all
    Around,       // another terminal's press inside the n-th decision the owner made (and before and after it),
                  // or only those just before and after it
    MovePunch,    // the punch editor moves the n-th live punch of an employee, then recalculates
    DeletePunch,  // the punch editor deletes the n-th live punch of an employee, then recalculates
    ShiftTiming,  // a catalogue shift saved with other hours (save_shift_def)
    Finalize,     // a payroll period over from..to, finalized
    Revert,       // the edit history's Revert on the n-th correction the test made, then the panel's recalculation
    MoveReviewPunch,  // the punch editor moves the check-in (or check-out) of the n-th session awaiting review
    SaveDraft,    // the Payroll page saves a draft over from..to (payroll_generate)
    RecalculateDraft,  // Recalculate on the n-th saved draft (payroll_recalculate)
    FinalizeDraft,     // Finalize on the n-th saved draft (payroll_finalize)
    ShiftBreak,   // a catalogue shift saved with another break (save_shift_def)
  };
  Kind kind = Kind::Recalculate;
  std::string user;                // employee number; empty: every employee (Recalculate)
  std::vector<Punch> punches;      // Sync, SecondTerminal, UsbFile, HandAdd
  bool same_second = false;        // stored in the same second as the calculation before
  bool run_after = true;           // Sync, SecondTerminal, UsbFile: recalculated once stored
  std::int64_t index = 0;          // Decide, FixTimes, Around, MovePunch, DeletePunch, Revert, MoveReviewPunch,
                                   // RecalculateDraft, FinalizeDraft: which (modulo their count)
  bool approve = true;             // Decide; Around: presses before and after the decided session too
  bool inside = true;              // Around: a press within the decided hours (false: only those outside)
  std::int64_t in_shift = 0;       // FixTimes: minutes added to the check-in (0: as it is); Around: minutes
                                   // before the check-in of a press (0: none); MovePunch, MoveReviewPunch:
                                   // minutes moved; ShiftTiming: to the start; ShiftBreak: the break saved
  std::int64_t out_shift = 0;      // FixTimes: minutes added to the check-out, or after the check-in when none;
                                   // Around: minutes after the check-out of a press (0: none); ShiftTiming: to the end
  std::string date;                // PlanChange
  std::optional<std::int64_t> shift;  // PlanChange: none unplans the date; ShiftTiming, ShiftBreak: the shift saved
  std::string from, to;            // Recalculate, Finalize, SaveDraft
};

struct Scenario {
  std::uint64_t seed = 0;
  std::vector<std::string> users;  // employee numbers "1".."n", each hourly at 60.00
  std::vector<std::string> salaried;  // those of `users` paid a monthly salary instead
  std::vector<Plan> plans;         // published before the first step
  std::vector<Step> steps;
};

Scenario generate_scenario(std::uint64_t seed);

// One line of C++ that builds the step, for pasting into the table of found
// scenarios.
std::string step_text(const Step& step);
std::string scenario_text(const Scenario& scenario);

// Builders for the table of found scenarios.
Step sync(std::vector<Punch> punches, bool same_second = false);
Step second_terminal(std::vector<Punch> punches);
Step usb_file(std::vector<Punch> punches);
Step hand_add(std::string user, std::string time);
Step fix_times(std::string user, std::int64_t index, std::int64_t in_shift, std::int64_t out_shift);
Step decide(std::string user, std::int64_t index, bool approve);
Step plan_change(std::string user, std::string date, std::optional<std::int64_t> shift);
Step recalculate(std::string user, std::string from, std::string to);
// A press inside the decision, and with `outside_too` one `before` minutes
// before its check-in and one `after` minutes after its check-out.
Step around_decided(std::int64_t index, std::int64_t before, std::int64_t after, bool outside_too);
// Only the presses just before and after the decision (0 minutes: none there).
Step just_outside_decided(std::int64_t index, std::int64_t before, std::int64_t after);
Step move_punch(std::string user, std::int64_t index, std::int64_t minutes);
Step delete_punch(std::string user, std::int64_t index);
Step shift_timing(std::int64_t shift, std::int64_t start_by, std::int64_t end_by);
Step finalize(std::string from, std::string to);
// The punches of a Sync, SecondTerminal or UsbFile step stored with no run
// after them.
Step no_run(Step step);
Step revert(std::int64_t index);
Step move_review_punch(std::int64_t index, std::int64_t minutes);
Step save_draft(std::string from, std::string to);
Step recalculate_draft(std::int64_t index);
Step finalize_draft(std::int64_t index);
Step shift_break(std::int64_t shift, std::int64_t minutes);

}  // namespace mt::invariant
