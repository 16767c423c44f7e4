#!/usr/bin/env python3
"""Plants one known fault in the program, builds the scenario tests, runs them
on the default seeds and the table of found scenarios, and takes the fault out
again, so that a change to the scenario tests can be shown to still catch each.

    tests/invariant/plant_fault.py --list
    tests/invariant/plant_fault.py neighbours [--build build] [--jobs 3]
    tests/invariant/plant_fault.py all

Each fault is one exact text of a source file and what replaces it; a fault
whose text is no longer found is reported, not guessed at. The source file is
written back as it was whatever happens, and the tests are built again
without the fault when the last one is done. Prints, per fault, the rules the
seeds broke and the first seed that broke each.
"""
import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

FAULTS = {
    "neighbours": (
        "no recalculation of the days beside a run",
        "src/engine/attendance_engine.cpp",
        "return recalculate_days_beside(connection, from, user, now, in_callers_transaction, std::move(days_beside));",
        "return recalculate_days_beside(connection, from, user, now, in_callers_transaction, DaysBeside{});",
    ),
    "approved-rebuild": (
        "a rebuilt day whose decision no longer stands written without needing review",
        "src/engine/fallback_engine.cpp",
        "          d.needs_admin_review = true;\n          d.returned_to_review = true;",
        "          d.needs_admin_review = false;\n          d.returned_to_review = true;",
    ),
    "no-decided-cut": (
        "pairing does not cut at decided sessions",
        "src/engine/fallback_engine.cpp",
        "return side_of_spans(decided_spans, seconds) + side_of_spans(planned_spans, seconds);",
        "return side_of_spans(planned_spans, seconds);",
    ),
    "raw-pairing": (
        "payroll pairs raw punches whenever no session has minutes",
        "src/payroll/employee_pay.cpp",
        "  std::unordered_set<std::string> with_sessions(inputs.employees_with_sessions.begin(),\n"
        "                                                inputs.employees_with_sessions.end());",
        "  std::unordered_set<std::string> with_sessions;",
    ),
    "timing-settled": (
        "the hours view keeps days settled after their shift's hours changed",
        "src/engine/commands/hours_settled.cpp",
        "  if (auto timing = unsettle_changed_timing(connection, from, to); !timing) return timing;\n",
        "",
    ),
    "decision-break": (
        "\"Fix times\" prices its decision without the shift's break",
        "src/records/correction_decision.cpp",
        "r.duration_minutes = std::max<std::int64_t>((out.seconds - in.seconds) / 60 - break_deduction, 0);",
        "r.duration_minutes = std::max<std::int64_t>((out.seconds - in.seconds) / 60, 0);",
    ),
    "no-current-warning": (
        "payroll reads no day as not current: the preview and a saved draft warn of nothing",
        "src/payroll/payroll_inputs.cpp",
        "  inputs.days_not_current = std::move(*not_current);",
        "  inputs.days_not_current = {};",
    ),
    "finalize-unchecked": (
        "finalizing without the check that its attendance is current",
        "src/payroll/periods.cpp",
        "    if (auto current = check_draft_current(opened->connection, *period_id); !current) return fail(current.error());\n",
        "",
    ),
    "narrow-check": (
        "payroll's check narrowed back to punches no run has seen",
        "src/payroll/attendance_currency.cpp",
        "  auto days = engine::days_not_current(connection, start, end, also);\n"
        "  if (!days) return fail(days.error());\n"
        "  std::erase_if(*days, [](const engine::DayNotCurrent& day) { return day.finalized; });",
        "  auto days = engine::days_not_current(connection, start, end, also);\n"
        "  if (!days) return fail(days.error());\n"
        "  std::erase_if(*days, [](const engine::DayNotCurrent& day) {\n"
        "    return day.finalized || day.reason != engine::NotCurrentReason::new_punches;\n"
        "  });",
    ),
    "finalized-rebuilt": (
        "a recalculation rebuilds the days of finalized periods",
        "src/engine/recalculation.cpp",
        "  if (skip_finalized || trigger == kTriggerApp) {\n    auto periods = finalized_periods_overlapping",
        "  if (false) {\n    auto periods = finalized_periods_overlapping",
    ),
}


def run(command, log=None):
    return subprocess.run(command, cwd=ROOT, text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def build(args):
    done = run(["cmake", "--build", args.build, "-j", str(args.jobs), "--target", "invariant_tests"])
    if done.returncode != 0:
        sys.exit("build failed:\n" + done.stdout[-4000:])


def scenarios(args):
    binary = ROOT / args.build / "tests" / "invariant" / "invariant_tests"
    done = run([str(binary), "--gtest_filter=GeneratedScenarios.EveryRuleHoldsAfterEveryStep:FoundScenarios.*"])
    broken = {}
    for seed, rule in re.findall(r"^seed (\d+) breaks \[(.+?)\] after step", done.stdout, re.M):
        broken.setdefault(rule, []).append(int(seed))
    # Rules broken while their mend is awaited stay green, with or without
    # the fault: each such rule with the seeds it waits for.
    awaited = {}
    for rule, seeds in re.findall(r"^waiting for .*?: \[(.+?)\] broken by \d+ seeds:([\d ]*)$", done.stdout, re.M):
        awaited.setdefault(rule, set()).update(map(int, seeds.split()))
    found_rows = re.findall(r"found_scenarios_test.cpp:\d+: Failure", done.stdout)
    return done.returncode, broken, awaited, len(found_rows), done.stdout


def plant(name, args):
    title, path, original, planted = FAULTS[name]
    source = ROOT / path
    text = source.read_text()
    if text.count(original) != 1:
        print(f"{name}: the text to replace is not found once in {path}; the fault needs writing again")
        return False
    try:
        source.write_text(text.replace(original, planted))
        build(args)
        code, broken, awaited, found_rows, output = scenarios(args)
    finally:
        source.write_text(text)
    print(f"{name}: {title} ({path})")
    caught = False
    for rule, seeds in sorted(broken.items()):
        failing = [seed for seed in seeds if seed not in awaited.get(rule, set())]
        waiting = [seed for seed in seeds if seed in awaited.get(rule, set())]
        caught = caught or bool(failing)
        if failing:
            print(f"  [{rule}] broken by seeds {', '.join(map(str, failing))}")
        if waiting:
            print(f"  [{rule}] broken by seeds {', '.join(map(str, waiting))}"
                  " (awaiting its mend: green without the fault as well)")
    if found_rows:
        caught = True
        print(f"  {found_rows} failures in the table of found scenarios")
    if not caught:
        print("  NOT CAUGHT")
    if args.verbose:
        print(output)
    return caught


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("fault", nargs="?", help="a fault's name, or 'all'")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--build", default="build")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if args.list or not args.fault:
        for name, (title, path, _, _) in FAULTS.items():
            print(f"{name:20} {title} ({path})")
        return 0
    names = list(FAULTS) if args.fault == "all" else [args.fault]
    missed = [name for name in names if not plant(name, args)]
    build(args)
    if missed:
        print("not caught: " + ", ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
