/*
 * Turns a seed into a made-up fortnight of shop attendance (employees, shift plans and a list of
 * steps) and writes scenarios back as text. Small builder functions fill `Step` records, with the
 * same few fields reused for different meanings by kind. The generator draws everything from one
 * `Dice`, first the worked days, then the syncs, then the steps mixed in among them, so the order
 * of draws decides what a seed means. The text functions print each step as the builder call that
 * makes it, so builders and printing must agree on which field holds what.
 */
#include "invariant/scenario.hpp"

#include <algorithm>
#include <random>
#include <sstream>
#include <utility>

#include "core/dates.hpp"

namespace mt::invariant {
namespace {

// Takes numbers straight from the engine and not through a std distribution, whose results the
// standard leaves to each library.
class Dice {
 public:
  // The multiplier is odd, so under 64-bit wraparound no two seeds start the engine alike, and
  // neighbouring seeds start far apart.
  explicit Dice(std::uint64_t seed) : engine_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  // From `low` to `high`, both included.
  std::int64_t between(std::int64_t low, std::int64_t high) {
    // Needs `low <= high`: with `high` one below `low` the divisor would be zero. between(-40, 25)
    // has 66 values, so a remainder of 0 to 65 is added to -40. A range of one value still uses up
    // a draw.
    return low + static_cast<std::int64_t>(engine_() % static_cast<std::uint64_t>(high - low + 1));
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& from) {
    // `from` must not be empty, or the range is empty too. The result refers into the caller's
    // vector and lives no longer than it.
    return from[static_cast<std::size_t>(between(0, static_cast<std::int64_t>(from.size()) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

// The generator casts a number from 0 to 4 to this type, so a new pattern is drawn only once that
// range is widened as well.
enum class Pattern { Day, Night, Split, Twelve, Unplanned };

struct ShiftHours {
  std::int64_t start;  // minutes of the day
  std::int64_t end;    // may pass midnight (end <= start)
};

ShiftHours hours_of(std::int64_t shift) {
  switch (shift) {
    case kMorning: return {8 * 60, 16 * 60};
    case kNight: return {22 * 60, 6 * 60};
    case kSplit: return {11 * 60, 23 * 60};
    case kGuardDay: return {7 * 60, 19 * 60};
    case kGuardNight: return {19 * 60, 7 * 60};
    case kTen: return {8 * 60, 18 * 60};
    default: return {20 * 60, 6 * 60};  // kLongNight
  }
}

Date span_date(std::int64_t offset) { return parse_iso_date(kSpanFrom)->plus_days(offset); }

// The seconds may run past the day and carry into the following date: 30 * 3600 on 28 February
// 2025 gives 06:00 on 1 March. Night check-outs rely on this.
std::string stamp(const Date& date, std::int64_t seconds_of_day) {
  const DateTime start{date, 0, 0, 0};
  return format_timestamp(DateTime::from_seconds_since_epoch(start.seconds_since_epoch() + seconds_of_day));
}

// `time` must be a readable timestamp, as the parse result is used unchecked. A shift may cross
// midnight or a month's end.
std::string shifted(const std::string& time, std::int64_t seconds) {
  const DateTime at = *parse_timestamp_text(time);
  return format_timestamp(DateTime::from_seconds_since_epoch(at.seconds_since_epoch() + seconds));
}

// The shift an employee of `pattern` is planned on for the `day`-th worked date.
std::optional<std::int64_t> planned_shift(Pattern pattern, std::int64_t variant, std::int64_t day) {
  switch (pattern) {
    case Pattern::Day: return variant == 0 ? kMorning : kTen;
    case Pattern::Night: return variant == 0 ? kNight : kLongNight;
    case Pattern::Split: return kSplit;
    // Blocks of three dates alternate: days 1 and 2 are guard days, 3 to 5 guard nights, 6 to 8
    // guard days again, since 2 / 3 is 0, 5 / 3 is 1 and 8 / 3 is 2.
    case Pattern::Twelve: return (day / 3) % 2 == 0 ? kGuardDay : kGuardNight;
    case Pattern::Unplanned: return std::nullopt;
  }
  return std::nullopt;
}

// What one worked date leaves on the terminal.
std::vector<std::string> stint_punches(Dice& dice, const Date& date, std::optional<std::int64_t> shift) {
  std::int64_t start = 0, length = 0;
  if (shift) {
    const ShiftHours hours = hours_of(*shift);
    // Adding a day before the remainder handles shifts past midnight: 22:00 to 06:00 is (360 -
    // 1320 + 1440) % 1440 = 480 minutes.
    const std::int64_t planned = (hours.end - hours.start + 24 * 60) % (24 * 60);
    start = hours.start + (dice.chance(10) ? dice.between(-120, 90) : dice.between(-40, 25));
    // The middle term cancels the early or late arrival, so the leaving time varies around the
    // planned end whatever the start was. Arriving at 07:40 for 08:00 to 16:00 gives 480 + 20 =
    // 500 minutes, back at 16:00, before the last draw moves it.
    length = planned + (start < hours.start ? hours.start - start : -(start - hours.start)) +
             (dice.chance(15) ? dice.between(-240, 160) : dice.between(-30, 90));
  } else {
    start = dice.between(6 * 60, 13 * 60);
    length = dice.between(3 * 60, 14 * 60);
  }
  // Keeps the check-out after the check-in even if the ranges above are widened; as they stand,
  // the shortest planned stint is 480 - 90 - 240 = 150 minutes.
  length = std::max<std::int64_t>(length, 20);
  const std::int64_t in = start * 60 + dice.between(0, 59);
  const std::int64_t out = (start + length) * 60 + dice.between(0, 59);
  std::vector<std::string> punches;
  // Each press is forgotten independently, so a worked date can leave two punches, one or none.
  // The caller counts only a pair as a whole stint.
  if (!dice.chance(4)) punches.push_back(stamp(date, in));
  if (!dice.chance(8)) punches.push_back(stamp(date, out));
  return punches;
}

}  // namespace

Step sync(std::vector<Punch> punches, bool same_second) {
  Step step;
  step.kind = Step::Kind::Sync;
  step.punches = std::move(punches);
  step.same_second = same_second;
  return step;
}

Step second_terminal(std::vector<Punch> punches) {
  Step step;
  step.kind = Step::Kind::SecondTerminal;
  step.punches = std::move(punches);
  return step;
}

Step usb_file(std::vector<Punch> punches) {
  Step step;
  step.kind = Step::Kind::UsbFile;
  step.punches = std::move(punches);
  return step;
}

// `user` is copied into the step before it is moved into the punch; the other way round the step's
// own user would be lost.
Step hand_add(std::string user, std::string time) {
  Step step;
  step.kind = Step::Kind::HandAdd;
  step.user = user;
  step.punches = {{std::move(user), std::move(time)}};
  return step;
}

Step fix_times(std::string user, std::int64_t index, std::int64_t in_shift, std::int64_t out_shift) {
  Step step;
  step.kind = Step::Kind::FixTimes;
  step.user = std::move(user);
  step.index = index;
  step.in_shift = in_shift;
  step.out_shift = out_shift;
  return step;
}

Step decide(std::string user, std::int64_t index, bool approve) {
  Step step;
  step.kind = Step::Kind::Decide;
  step.user = std::move(user);
  step.index = index;
  step.approve = approve;
  return step;
}

Step plan_change(std::string user, std::string date, std::optional<std::int64_t> shift) {
  Step step;
  step.kind = Step::Kind::PlanChange;
  step.user = std::move(user);
  step.date = std::move(date);
  step.shift = shift;
  return step;
}

Step recalculate(std::string user, std::string from, std::string to) {
  Step step;
  step.kind = Step::Kind::Recalculate;
  step.user = std::move(user);
  step.from = std::move(from);
  step.to = std::move(to);
  return step;
}

// Borrows fields from other kinds: `in_shift` and `out_shift` hold the distances before and after,
// and `approve` holds `outside_too`. Whatever reads an Around step has to read them that way.
Step around_decided(std::int64_t index, std::int64_t before, std::int64_t after, bool outside_too) {
  Step step;
  step.kind = Step::Kind::Around;
  step.index = index;
  step.in_shift = before;
  step.out_shift = after;
  step.approve = outside_too;
  return step;
}

// Shares the Around kind and differs by `inside` being false, so a reader must test `inside`
// before it looks at `approve`.
Step just_outside_decided(std::int64_t index, std::int64_t before, std::int64_t after) {
  Step step = around_decided(index, before, after, true);
  step.inside = false;
  return step;
}

Step move_punch(std::string user, std::int64_t index, std::int64_t minutes) {
  Step step;
  step.kind = Step::Kind::MovePunch;
  step.user = std::move(user);
  step.index = index;
  step.in_shift = minutes;
  return step;
}

Step delete_punch(std::string user, std::int64_t index) {
  Step step;
  step.kind = Step::Kind::DeletePunch;
  step.user = std::move(user);
  step.index = index;
  return step;
}

// The changes are signed minutes added to the shift's start and end: -60, -60 moves it an hour
// earlier, 30, -30 shortens it at both ends.
Step shift_timing(std::int64_t shift, std::int64_t start_by, std::int64_t end_by) {
  Step step;
  step.kind = Step::Kind::ShiftTiming;
  step.shift = shift;
  step.in_shift = start_by;
  step.out_shift = end_by;
  return step;
}

Step finalize(std::string from, std::string to) {
  Step step;
  step.kind = Step::Kind::Finalize;
  step.from = std::move(from);
  step.to = std::move(to);
  return step;
}

// Wraps any other builder's result, changing only the flag, so a step can be stored without the
// run that would otherwise follow it.
Step no_run(Step step) {
  step.run_after = false;
  return step;
}

// Callers use 0 for the newest history entry and 1 for the one before it.
Step revert(std::int64_t index) {
  Step step;
  step.kind = Step::Kind::Revert;
  step.index = index;
  return step;
}

Step move_review_punch(std::int64_t index, std::int64_t minutes) {
  Step step;
  step.kind = Step::Kind::MoveReviewPunch;
  step.index = index;
  step.in_shift = minutes;
  return step;
}

Step save_draft(std::string from, std::string to) {
  Step step;
  step.kind = Step::Kind::SaveDraft;
  step.from = std::move(from);
  step.to = std::move(to);
  return step;
}

Step recalculate_draft(std::int64_t index) {
  Step step;
  step.kind = Step::Kind::RecalculateDraft;
  step.index = index;
  return step;
}

Step finalize_draft(std::int64_t index) {
  Step step;
  step.kind = Step::Kind::FinalizeDraft;
  step.index = index;
  return step;
}

// The break's length travels in `in_shift`, which is also where the printed form reads it.
Step shift_break(std::int64_t shift, std::int64_t minutes) {
  Step step;
  step.kind = Step::Kind::ShiftBreak;
  step.shift = shift;
  step.in_shift = minutes;
  return step;
}

// Every draw moves the engine on, so adding, removing or reordering one changes all that a seed
// draws after it. New shapes belong after the existing draws. Conditions such as `a &&
// dice.chance(n)` draw only when `a` holds, and swapping their sides changes the sequence too.
Scenario generate_scenario(std::uint64_t seed) {
  Dice dice(seed);
  Scenario scenario;
  scenario.seed = seed;
  const std::int64_t employees = dice.between(2, 3);
  const std::int64_t first_day = 1, last_day = 12;  // 23 Feb .. 6 Mar
  // `day` is the date the stint was worked, not the date of `time`: a night's check-out on the
  // next morning keeps the day of its check-in.
  struct Made {
    std::string user;
    std::int64_t day;
    std::string time;
  };
  std::vector<Made> made;
  // Holds only stints with both punches, since presses inside or around a day need its two ends.
  struct Stint {
    std::string user, in, out;
  };
  std::vector<Stint> stints;
  const std::vector<std::int64_t> catalogue{kMorning, kNight, kSplit, kGuardDay, kGuardNight, kTen, kLongNight};
  for (std::int64_t e = 1; e <= employees; ++e) {
    const std::string user = std::to_string(e);
    scenario.users.push_back(user);
    if (e == employees && dice.chance(40)) scenario.salaried.push_back(user);
    const auto pattern = static_cast<Pattern>(dice.between(0, 4));
    const std::int64_t variant = dice.between(0, 1);
    for (std::int64_t day = first_day; day <= last_day; ++day) {
      const Date date = span_date(day);
      std::optional<std::int64_t> shift = planned_shift(pattern, variant, day);
      // A day off loses its plan but may still be worked, 12 times in 100 below, which gives
      // punches on an unplanned date. A planned day is missed 12 times in 100, which gives a plan
      // without punches.
      if (shift && dice.chance(12)) shift.reset();  // a day off
      if (shift) scenario.plans.push_back({user, format_iso_date(date), *shift});
      const bool works = shift ? dice.chance(88) : dice.chance(pattern == Pattern::Unplanned ? 65 : 12);
      if (!works) continue;
      const auto punches = stint_punches(dice, date, shift);
      if (punches.size() == 2) stints.push_back({user, punches[0], punches[1]});
      for (const auto& time : punches) made.push_back({user, day, time});
    }
  }

  // The terminal's first sync brings the days before a cut; the rest come in
  // later syncs, some check-outs a sync later than their check-ins.
  const std::int64_t cut = dice.between(4, 8);
  std::vector<Punch> first, later, latest;
  for (const Made& m : made) {
    // With `cut` from 4 to 8 the first sync brings 3 to 7 worked dates. The choice between `later`
    // and `latest` is made per punch, so a check-in and its check-out can part.
    if (m.day < cut) {
      first.push_back({m.user, m.time});
    } else {
      (dice.chance(20) ? latest : later).push_back({m.user, m.time});
    }
  }
  std::vector<Step> steps;
  steps.push_back(sync(first));
  // A payroll period over days the first sync brought, finalized before the
  // later punches arrive; the runs after it cross its end.
  std::optional<std::int64_t> finalized_end;
  // The period ends a day before the last date the first sync brought: a cut of 8 brings days 1 to
  // 7 and finalizes 1 to 6. The run over the whole span comes first, so that the days are
  // calculated when they are finalized.
  if (cut >= 5 && dice.chance(35)) {
    finalized_end = cut - 2;
    steps.push_back(recalculate("", kSpanFrom, kSpanTo));
    steps.push_back(finalize(format_iso_date(span_date(1)), format_iso_date(span_date(*finalized_end))));
  }

  const auto random_made = [&]() -> const Made& { return dice.pick(made); };
  const auto random_date = [&] { return format_iso_date(span_date(dice.between(first_day, last_day))); };
  const std::int64_t extra = dice.between(8, 16);
  std::vector<Step> middle;
  // With no punches at all there is nothing to pick from, and `pick` must not be given an empty
  // vector.
  for (std::int64_t i = 0; i < extra && !made.empty(); ++i) {
    const std::string user = dice.pick(scenario.users);
    // Thirteen equal chances: 8 and 9 have no case and reach `default`, as does half of 12, while
    // deciding has three cases. That makes decisions and recalculations the commonest steps.
    switch (dice.between(0, 12)) {
      case 0: {  // a second terminal: near-duplicates, and a stint of its own
        std::vector<Punch> punches;
        for (std::int64_t n = dice.between(1, 3); n > 0; --n) {
          const Made& m = random_made();
          // At most 50 seconds either way, close enough for the two terminals to have recorded the
          // same press.
          const std::int64_t by = dice.between(1, 50) * (dice.chance(50) ? 1 : -1);
          punches.push_back({m.user, shifted(m.time, by)});
        }
        if (!stints.empty() && dice.chance(50)) {
          // Another terminal's presses inside a worked day, or before and after it.
          const Stint& stint = dice.pick(stints);
          if (dice.chance(50)) {
            // For a stint from 08:00 to 16:00 the first press falls between 08:20 and 11:00 and
            // the second between 14:00 and 15:40.
            punches.push_back({stint.user, shifted(stint.in, dice.between(20 * 60, 3 * 3600))});
            punches.push_back({stint.user, shifted(stint.out, -dice.between(20 * 60, 2 * 3600))});
          } else {
            // For the same stint, between 05:00 and 07:30, then between 16:20 and 18:00.
            punches.push_back({stint.user, shifted(stint.in, -dice.between(30 * 60, 3 * 3600))});
            punches.push_back({stint.user, shifted(stint.out, dice.between(20 * 60, 2 * 3600))});
          }
        } else if (dice.chance(60)) {
          const Made& m = random_made();
          const std::string at = shifted(m.time, dice.between(-5 * 3600, 5 * 3600));
          punches.push_back({m.user, at});
          // The amounts are seconds, so this second press comes 20 to 70 minutes after the first
          // and makes a short stint of its own.
          punches.push_back({m.user, shifted(at, dice.between(20 * 60, 70 * 60))});
        }
        middle.push_back(second_terminal(std::move(punches)));
        break;
      }
      case 1: {  // a USB file: punches already stored in the other spelling, and new ones
        std::vector<Punch> punches;
        for (std::int64_t n = dice.between(1, 2); n > 0; --n) {
          const Made& m = random_made();
          punches.push_back({m.user, m.time});
        }
        const Made& m = random_made();
        const std::string at = shifted(m.time, dice.between(-6 * 3600, 6 * 3600));
        punches.push_back({m.user, at});
        if (dice.chance(50)) punches.push_back({m.user, shifted(at, dice.between(30 * 60, 240 * 60))});
        middle.push_back(usb_file(std::move(punches)));
        break;
      }
      case 2: {
        const Made& m = random_made();
        middle.push_back(hand_add(m.user, shifted(m.time, dice.between(-8 * 3600, 8 * 3600))));
        break;
      }
      case 3: {
        const std::int64_t in = dice.chance(50) ? 0 : dice.between(-60, 60);
        // `out` is left at 0 on purpose only when `in` moves; if both still come out 0, 30 is
        // used, so that the correction always changes a time.
        std::int64_t out = dice.chance(30) && in != 0 ? 0 : dice.between(-60, 160);
        if (in == 0 && out == 0) out = 30;
        middle.push_back(fix_times(user, dice.between(0, 20), in, out));
        break;
      }
      case 4:
      case 5:
      case 6:
        middle.push_back(decide(user, dice.between(0, 5), dice.chance(60)));
        break;
      case 7: {
        std::optional<std::int64_t> shift;
        if (dice.chance(75)) shift = dice.pick(catalogue);
        middle.push_back(plan_change(user, random_date(), shift));
        break;
      }
      case 10:
        // A multiple of five minutes, from 5 to 90, earlier or later.
        middle.push_back(move_punch(user, dice.between(0, 40), dice.between(1, 18) * (dice.chance(50) ? 5 : -5)));
        break;
      case 11:
        middle.push_back(delete_punch(user, dice.between(0, 40)));
        break;
      case 12:
        if (dice.chance(50)) {
          middle.push_back(shift_timing(dice.pick(catalogue), dice.between(-4, 4) * 15, dice.between(-4, 4) * 15));
          break;
        }
        // The half that saves no new timing becomes a recalculation, so each turn of the loop adds
        // one step.
        [[fallthrough]];
      default: {
        const std::int64_t which = dice.between(0, 4);
        if (which == 0) {
          middle.push_back(dice.chance(50) ? recalculate("", "2025-02-01", "2025-02-28")
                                           : recalculate("", "2025-03-01", "2025-03-31"));
        } else if (which == 1) {
          const std::string date = random_date();
          middle.push_back(recalculate(dice.chance(50) ? user : "", date, date));
        } else if (which == 2) {
          middle.push_back(recalculate("", kSpanFrom, kSpanTo));
        } else if (which == 4 && finalized_end) {
          // Across the finalized period's end.
          middle.push_back(recalculate(dice.chance(50) ? user : "", format_iso_date(span_date(*finalized_end - 1)),
                                       format_iso_date(span_date(*finalized_end + dice.between(1, 3)))));
        } else {
          // Taken for 3, and also for 4 when no period was finalized.
          middle.push_back(recalculate(user, kSpanFrom, kSpanTo));
        }
      }
    }
  }
  // The later syncs land among the other steps, the latest after the later.
  const auto place = [&](std::vector<Punch> punches, std::size_t not_before) {
    // An empty list adds no step and takes no draw, and leaves the lower bound as it was for the
    // next call.
    if (punches.empty()) return not_before;
    const std::size_t at = static_cast<std::size_t>(
        dice.between(static_cast<std::int64_t>(not_before), static_cast<std::int64_t>(middle.size())));
    middle.insert(middle.begin() + static_cast<std::ptrdiff_t>(at), sync(std::move(punches), dice.chance(25)));
    // The position just after the inserted sync is the earliest place for the next one. If the
    // later sync lands at 4, the latest goes to 5 or beyond.
    return at + 1;
  };
  const std::size_t after_later = place(std::move(later), 0);
  place(std::move(latest), after_later);
  // Most scenarios have a decided day that another terminal's presses come
  // into or around later, as when a second terminal syncs after the owner
  // decided from the first one's punches: one inside the day, or one as the
  // employee came in and one as they left, just outside its hours (now and
  // then only one of those), or all three. The owner decides once the
  // terminal's later punches are in, when most days await them.
  if (dice.chance(75)) {
    const std::size_t decided_at = static_cast<std::size_t>(
        dice.between(static_cast<std::int64_t>(after_later), static_cast<std::int64_t>(middle.size())));
    const std::int64_t which = dice.between(0, 5);
    middle.insert(middle.begin() + static_cast<std::ptrdiff_t>(decided_at),
                  decide(dice.pick(scenario.users), which, dice.chance(70)));
    // The insertion above made `middle` longer, so `decided_at + 1` is at most its size and the
    // range is never empty.
    const std::size_t around_at = static_cast<std::size_t>(
        dice.between(static_cast<std::int64_t>(decided_at) + 1, static_cast<std::int64_t>(middle.size())));
    std::int64_t before = 0, after = 0;
    // Of 100 shapes, 1 to 25 press only inside the day, 26 to 55 inside and on both sides, and 56
    // to 100 only outside, where 15 in 100 lose one of the two presses.
    const std::int64_t shape = dice.between(1, 100);
    if (shape > 25) {
      before = dice.between(1, 150);
      after = dice.between(1, 150);
    }
    if (shape > 55 && dice.chance(15)) (dice.chance(50) ? before : after) = 0;
    const std::int64_t which_decision = dice.between(0, 3);
    middle.insert(middle.begin() + static_cast<std::ptrdiff_t>(around_at),
                  shape <= 55 ? around_decided(which_decision, before, after, shape > 25)
                              : just_outside_decided(which_decision, before, after));
  }
  // The shapes below are drawn after all of the above, so that a seed keeps
  // the steps it had before them.
  const auto insert_from = [&](std::size_t not_before, Step step) {
    // The lower bound is capped at the size to keep the range valid. The returned position holds
    // only until something is inserted before it, so linked steps are inserted one straight after
    // the other, each from the last result.
    const std::size_t at = static_cast<std::size_t>(
        dice.between(static_cast<std::int64_t>(std::min(not_before, middle.size())), static_cast<std::int64_t>(middle.size())));
    middle.insert(middle.begin() + static_cast<std::ptrdiff_t>(at), std::move(step));
    return at + 1;
  };
  // Some punches are stored with no run after them (an automatic sync, a
  // USB file): the hours view and payroll read them before anything
  // recalculates.
  for (Step& step : middle) {
    // Only steps in `middle` are considered, so the first sync keeps its run, and steps inserted
    // below are not touched.
    const bool brings = step.kind == Step::Kind::Sync || step.kind == Step::Kind::SecondTerminal ||
                        step.kind == Step::Kind::UsbFile;
    if (brings && dice.chance(30)) step.run_after = false;
  }
  // A run over the month's end, with no run over the later month before it.
  if (dice.chance(40)) {
    // Starts on 25 to 28 February and ends on 1 to 3 March, so it crosses the month's end whatever
    // is drawn.
    insert_from(0, recalculate("", format_iso_date(span_date(dice.between(3, 6))), format_iso_date(span_date(dice.between(7, 9)))));
  }
  // The owner decides a session with "Fix times" on its check-out, then
  // again on its check-in, then the history's Revert on the older entry.
  if (dice.chance(35)) {
    const std::string user = dice.pick(scenario.users);
    const std::int64_t which = dice.between(0, 20);
    std::int64_t out = dice.between(-60, 120), in = dice.between(-60, 60);
    // A zero is replaced in both amounts so that each decision moves a time. Both use the same
    // user and index, to aim at the same session.
    if (out == 0) out = 15;
    if (in == 0) in = -10;
    const std::size_t first_at = insert_from(0, fix_times(user, which, 0, out));
    const std::size_t second_at = insert_from(first_at, fix_times(user, which, in, 0));
    insert_from(second_at, revert(1));
  }
  if (dice.chance(25)) insert_from(0, revert(0));
  // A punch of a day in review moved by the editor, late in the scenario,
  // when a decision has most likely gone back to review.
  if (dice.chance(40)) {
    insert_from(middle.size() / 2, move_review_punch(dice.between(0, 5), dice.between(1, 18) * (dice.chance(50) ? 5 : -5)));
  }
  // A shift saved with another break.
  if (dice.chance(35)) {
    // The temporary list lives until the whole statement ends, so the reference `pick` returns is
    // still good when the minutes are copied.
    insert_from(0, shift_break(dice.pick(catalogue), dice.pick(std::vector<std::int64_t>{0, 30, 45, 60, 90})));
  }
  // A month's draft saved, punches and runs coming after it; then now and
  // then Recalculate on it, and Finalize.
  if (dice.chance(45)) {
    const bool march = dice.chance(50);
    const std::size_t saved_at = insert_from(0, march ? save_draft("2025-03-01", "2025-03-31") : save_draft("2025-02-01", "2025-02-28"));
    // Recalculate, when drawn, moves the lower bound on, so Finalize comes after it; otherwise
    // Finalize only has to follow the save.
    std::size_t next = saved_at;
    if (dice.chance(50)) next = insert_from(next, recalculate_draft(0));
    if (dice.chance(65)) insert_from(next, finalize_draft(0));
  }
  for (Step& step : middle) steps.push_back(std::move(step));
  scenario.steps = std::move(steps);
  return scenario;
}

namespace {

// Escapes nothing, which is enough for the numbers and timestamps the generator writes.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string punches_text(const std::vector<Punch>& punches) {
  std::string text = "{";
  for (std::size_t i = 0; i < punches.size(); ++i) {
    text += (i ? ", {" : "{") + quoted(punches[i].user) + ", " + quoted(punches[i].time) + "}";
  }
  return text + "}";
}

}  // namespace

// The result is meant to be pasted into a table of scenarios as code, so a builder whose name or
// argument order changes must change here as well.
std::string step_text(const Step& step) {
  if (!step.run_after) {
    // The copy has the flag set back, so the inner call prints the plain builder and the recursion
    // ends after one level.
    Step run = step;
    run.run_after = true;
    return "no_run(" + step_text(run) + ")";
  }
  switch (step.kind) {
    case Step::Kind::Sync:
      return "sync(" + punches_text(step.punches) + (step.same_second ? ", true)" : ")");
    case Step::Kind::SecondTerminal: return "second_terminal(" + punches_text(step.punches) + ")";
    case Step::Kind::UsbFile: return "usb_file(" + punches_text(step.punches) + ")";
    case Step::Kind::HandAdd: return "hand_add(" + quoted(step.user) + ", " + quoted(step.punches.at(0).time) + ")";
    case Step::Kind::FixTimes:
      return "fix_times(" + quoted(step.user) + ", " + std::to_string(step.index) + ", " + std::to_string(step.in_shift) +
             ", " + std::to_string(step.out_shift) + ")";
    case Step::Kind::Decide:
      return "decide(" + quoted(step.user) + ", " + std::to_string(step.index) + (step.approve ? ", true)" : ", false)");
    case Step::Kind::PlanChange:
      return "plan_change(" + quoted(step.user) + ", " + quoted(step.date) + ", " +
             (step.shift ? std::to_string(*step.shift) : std::string("std::nullopt")) + ")";
    case Step::Kind::Recalculate:
      return "recalculate(" + quoted(step.user) + ", " + quoted(step.from) + ", " + quoted(step.to) + ")";
    case Step::Kind::Around:
      // Both Around builders share this case. The outside-only one is told by `inside` and takes
      // no flag, so it is handled before `approve` is read.
      if (!step.inside) {
        return "just_outside_decided(" + std::to_string(step.index) + ", " + std::to_string(step.in_shift) + ", " +
               std::to_string(step.out_shift) + ")";
      }
      return "around_decided(" + std::to_string(step.index) + ", " + std::to_string(step.in_shift) + ", " +
             std::to_string(step.out_shift) + (step.approve ? ", true)" : ", false)");
    case Step::Kind::MovePunch:
      return "move_punch(" + quoted(step.user) + ", " + std::to_string(step.index) + ", " + std::to_string(step.in_shift) + ")";
    case Step::Kind::DeletePunch: return "delete_punch(" + quoted(step.user) + ", " + std::to_string(step.index) + ")";
    case Step::Kind::ShiftTiming:
      return "shift_timing(" + std::to_string(step.shift.value_or(0)) + ", " + std::to_string(step.in_shift) + ", " +
             std::to_string(step.out_shift) + ")";
    case Step::Kind::Finalize: return "finalize(" + quoted(step.from) + ", " + quoted(step.to) + ")";
    case Step::Kind::Revert: return "revert(" + std::to_string(step.index) + ")";
    case Step::Kind::MoveReviewPunch:
      return "move_review_punch(" + std::to_string(step.index) + ", " + std::to_string(step.in_shift) + ")";
    case Step::Kind::SaveDraft: return "save_draft(" + quoted(step.from) + ", " + quoted(step.to) + ")";
    case Step::Kind::RecalculateDraft: return "recalculate_draft(" + std::to_string(step.index) + ")";
    case Step::Kind::FinalizeDraft: return "finalize_draft(" + std::to_string(step.index) + ")";
    case Step::Kind::ShiftBreak:
      return "shift_break(" + std::to_string(step.shift.value_or(0)) + ", " + std::to_string(step.in_shift) + ")";
  }
  // Without a `default` in the switch, compilers can warn when a new kind has no text; this return
  // only covers values outside the enum.
  return "";
}

// The commas after last entries are harmless, as C++ allows them in braced lists. Each step is led
// by its index from 0, which has to be dropped when the row is pasted.
std::string scenario_text(const Scenario& scenario) {
  std::ostringstream out;
  out << "seed " << scenario.seed << "\n  users {";
  for (const auto& user : scenario.users) out << quoted(user) << ",";
  out << "}\n  salaried {";
  for (const auto& user : scenario.salaried) out << quoted(user) << ",";
  out << "}\n  plans {";
  for (const auto& plan : scenario.plans) out << "{" << quoted(plan.user) << ", " << quoted(plan.date) << ", " << plan.shift << "}, ";
  out << "}\n";
  for (std::size_t i = 0; i < scenario.steps.size(); ++i) out << "  " << i << ": " << step_text(scenario.steps[i]) << ",\n";
  return out.str();
}

}  // namespace mt::invariant
