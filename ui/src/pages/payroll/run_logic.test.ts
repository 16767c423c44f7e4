// The run's preview logic and adjustments on a fake command bridge: every
// call is recorded and answered when the test says so.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PayrollComputation, PayrollEntry, PayrollIssue, PayrollPeriod } from '../../lib/commands';

type Call = { name: string; args: Record<string, unknown>; resolve: (value: unknown) => void; reject: (error: unknown) => void };

const bridge = vi.hoisted(() => ({ calls: [] as Call[] }));

vi.mock('../../lib/transport', () => ({
  invoke: vi.fn(
    (name: string, args: Record<string, unknown> = {}) =>
      new Promise((resolve, reject) => bridge.calls.push({ name, args, resolve, reject })),
  ),
}));

const { PayrollRun, is_blocking_issue } = await import('./run_state.svelte');
const { build_adjustments, empty_adjustment_form, everyone_target, run_members, percent_text } = await import('./adjustments');
const { parse_decimal_text } = await import('../../lib/payroll');

const employees = [1, 2, 3, 4].map((uid) => ({ uid, name: `E${uid}` }));

function computation(start: string, end: string, issues: PayrollIssue[] = []): PayrollComputation {
  return {
    period_start: start,
    period_end: end,
    period_name: '',
    currency: 'EGP',
    attendance_records: 3,
    entries: [],
    issues,
    totals: { employees: 0, gross_cents: 0, deductions_cents: 0, net_cents: 0 },
  };
}

function make_run(periods: PayrollPeriod[] = []) {
  const redirected: PayrollPeriod[] = [];
  const run = new PayrollRun(
    {
      employees: () => employees,
      periods: () => periods,
      on_saved_period: (period) => redirected.push(period),
      hint: (error) => `hint: ${String(error)}`,
    },
    new Date(2025, 2, 15, 12),
  );
  return { run, redirected };
}

const previews = () => bridge.calls.filter((call) => call.name === 'payroll_preview');
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Answers the newest open preview call with a computation over its dates.
async function answer_last(issues: PayrollIssue[] = []) {
  const call = previews().at(-1)!;
  call.resolve(computation(String(call.args.startDate), String(call.args.endDate), issues));
  await settle();
}

beforeEach(() => {
  bridge.calls.length = 0;
});
afterEach(() => vi.useRealTimers());

describe('days whose attendance is not current', () => {
  const not_current: PayrollIssue = {
    code: 'attendance_not_current',
    user_id: 4,
    message: 'Amal Nasser (4): new punches on 2025-03-14 \u2014 not counted until those days are recalculated',
  };
  const recalculations = () => bridge.calls.filter((call) => call.name === 'punchtally');
  const answer_recalculation = async (failure: string | null = null) => {
    const call = recalculations().at(-1)!;
    if (failure === null) call.resolve({});
    else call.reject(failure);
    await settle();
  };

  it('is a warning, not a blocking issue', () => {
    expect(is_blocking_issue(not_current)).toBe(false);
  });

  it.each([
    // The rebuild brings the day in: the second preview has no warning.
    ['rebuilt and previewed again', [[not_current], []], null, 1, []],
    // No warning: nothing is rebuilt.
    ['nothing to rebuild', [[]], null, 0, []],
    // The day stays not current after the rebuild: shown, and not rebuilt again.
    ['still named after the rebuild', [[not_current], [not_current]], null, 1, [not_current]],
    // A failed rebuild leaves the first preview with its warning.
    ['a failed rebuild', [[not_current]], 'engine busy', 1, [not_current]],
  ] as const)('%s', async (_name, answers, failure, rebuilds, shown) => {
    const { run } = make_run();
    const done = run.run();
    for (const [at, issues] of answers.entries()) {
      await answer_last([...issues]);
      if (at === 0 && issues.length > 0) {
        expect(recalculations().map((call) => call.args)).toEqual([
          { fromDate: '2025-03-01', toDate: '2025-03-31', userId: null, dryRun: false, skipFinalizedPeriods: true },
        ]);
        await answer_recalculation(failure);
      }
    }
    await done;
    expect(previews()).toHaveLength(answers.length);
    expect(recalculations()).toHaveLength(rebuilds);
    expect(run.preview?.issues).toEqual(shown);
  });

  it('rebuilds a range at most once, and another range again', async () => {
    const { run } = make_run();
    const first = run.run();
    await answer_last([not_current]);
    await answer_recalculation();
    await answer_last([not_current]);
    await first;
    // The same range asked again: its warning is shown without a rebuild.
    const again = run.set_dates('2025-03-01', '2025-03-31');
    await answer_last([not_current]);
    await again;
    expect(recalculations()).toHaveLength(1);
    const other = run.set_dates('2025-02-01', '2025-02-28');
    await answer_last([not_current]);
    expect(recalculations().at(-1)?.args).toMatchObject({ fromDate: '2025-02-01', toDate: '2025-02-28' });
    await answer_recalculation();
    await answer_last([]);
    await other;
    expect(recalculations()).toHaveLength(2);
    expect(run.preview?.issues).toEqual([]);
  });
});

describe('run preview', () => {
  it('starts with this month and previews nothing until asked', () => {
    const { run } = make_run();
    expect([run.start, run.end, run.preset]).toEqual(['2025-03-01', '2025-03-31', 'this_month']);
    run.toggle(2);
    expect(previews()).toHaveLength(0);
  });

  it('sends the dates, a copy of the adjustments and null for all employees', async () => {
    const { run } = make_run();
    const done = run.run();
    expect(run.busy).toBe(true);
    expect(previews()[0].args).toEqual({ startDate: '2025-03-01', endDate: '2025-03-31', adjustments: [], userIds: null });
    await answer_last();
    await done;
    expect(run.busy).toBe(false);
    expect(run.preview?.period_start).toBe('2025-03-01');
  });

  it('gives one new preview for two selection changes within 250 ms', async () => {
    const { run } = make_run();
    void run.run();
    await answer_last();
    vi.useFakeTimers();
    run.set_scope('selected');
    vi.advanceTimersByTime(200);
    run.toggle(3);
    vi.advanceTimersByTime(249);
    expect(previews()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(previews()).toHaveLength(2);
    expect(previews()[1].args.userIds).toEqual([1, 2, 4]);
    vi.advanceTimersByTime(1000);
    expect(previews()).toHaveLength(2);
  });

  it('collapses changes made in flight into exactly one follow-up and drops the older answer', async () => {
    const { run } = make_run();
    void run.run();
    await answer_last();
    vi.useFakeTimers();
    run.select_all();
    run.set_scope('selected');
    vi.advanceTimersByTime(250);
    expect(previews()).toHaveLength(2);
    // In flight: two more changes.
    run.toggle(1);
    run.toggle(2);
    expect(previews()).toHaveLength(2);
    vi.useRealTimers();
    const older = previews()[1];
    older.resolve({ ...computation('2025-03-01', '2025-03-31'), attendance_records: 999 });
    await settle();
    expect(previews()).toHaveLength(3);
    expect(previews()[2].args.userIds).toEqual([3, 4]);
    expect(run.preview).toBeNull();
    await answer_last();
    expect(previews()).toHaveLength(3);
    expect(run.preview?.attendance_records).toBe(3);
  });

  it('keeps dates, selection and adjustments after a failure and shows the hint', async () => {
    const { run } = make_run();
    run.set_scope('selected');
    run.toggle(4);
    run.add_adjustments([{ id: 0, period_id: 0, user_id: 1, label: 'Bonus', kind: 'earning', calc_mode: 'fixed', amount_cents: 500, rate_bp: 0 }]);
    const done = run.run();
    previews()[0].reject('Query employees: disk I/O error');
    await done;
    expect(run.error).toBe('hint: Query employees: disk I/O error');
    expect(run.preview).toBeNull();
    expect([run.start, run.end]).toEqual(['2025-03-01', '2025-03-31']);
    expect(run.selection).toEqual([1, 2, 3]);
    expect(run.adjustments).toHaveLength(1);
  });

  it('drops a failure whose inputs changed meanwhile', async () => {
    const { run } = make_run();
    const done = run.run();
    void run.set_dates('2025-02-01', '2025-02-28');
    previews()[0].reject('boom');
    await settle();
    expect(run.error).toBeNull();
    expect(previews()).toHaveLength(2);
    expect(previews()[1].args.startDate).toBe('2025-02-01');
    await answer_last();
    await done;
    expect(run.preview?.period_start).toBe('2025-02-01');
  });

  it("redirects to a saved period with the same dates, without a call", async () => {
    const saved = { id: 7, start_date: '2025-02-01', end_date: '2025-02-28' } as PayrollPeriod;
    const { run, redirected } = make_run([saved]);
    await run.choose_preset('last_month', new Date(2025, 2, 15, 12));
    expect(redirected).toEqual([saved]);
    expect(previews()).toHaveLength(0);
  });

  it('does not preview while a date is missing', async () => {
    const { run } = make_run();
    await run.set_dates('2025-03-01', '');
    expect(run.preset).toBe('custom');
    expect(previews()).toHaveLength(0);
  });

  it('previews an empty "selected" scope with an empty list, not null', async () => {
    const { run } = make_run();
    run.set_scope('selected');
    run.clear_selection();
    expect(run.none_selected).toBe(true);
    void run.run();
    expect(previews()[0].args.userIds).toEqual([]);
    await answer_last();
  });

  it('chooses every employee when "selected" is chosen with nothing selected', () => {
    const { run } = make_run();
    run.set_scope('selected');
    expect(run.selection).toEqual([1, 2, 3, 4]);
  });

  it('excludes the employees issues name: from "all" to "selected" with the others, or out of the selection', async () => {
    const { run } = make_run();
    void run.run();
    const issues = [
      { code: 'no_sessions', user_id: 2, message: 'No sessions' },
      { code: 'missing_rate', user_id: 3, message: 'No rate' },
      { code: 'range', user_id: null, message: 'Whole run' },
    ];
    await answer_last(issues);
    vi.useFakeTimers();
    run.exclude_affected();
    expect(run.scope).toBe('selected');
    expect(run.selection).toEqual([1, 4]);
    vi.advanceTimersByTime(250);
    expect(previews().at(-1)!.args.userIds).toEqual([1, 4]);
    vi.useRealTimers();
    await answer_last([{ code: 'no_sessions', user_id: 4, message: 'x' }]);
    run.exclude_affected();
    expect(run.selection).toEqual([1]);
  });

  it('keeps the employees the preview covered when issues are excluded before the roster has loaded', async () => {
    const run = new PayrollRun(
      { employees: () => [], periods: () => [], on_saved_period: () => undefined, hint: (error) => String(error) },
      new Date(2025, 2, 15, 12),
    );
    void run.run();
    const call = previews().at(-1)!;
    const covered = computation('2025-03-01', '2025-03-31', [{ code: 'negative_net', user_id: 2, message: 'Negative net' }]);
    covered.entries = [1, 2].map((user_id) => ({ user_id }) as PayrollEntry);
    call.resolve(covered);
    await settle();
    run.exclude_affected();
    expect([run.scope, run.selection]).toEqual(['selected', [1]]);
  });

  it('resets adjustments, selection and scope after a save', async () => {
    const { run } = make_run();
    run.set_scope('selected');
    run.add_adjustments([{ id: 0, period_id: 0, user_id: 1, label: 'x', kind: 'earning', calc_mode: 'fixed', amount_cents: 1, rate_bp: 0 }]);
    run.reset_after_save();
    expect([run.scope, run.selection, run.adjustments, run.preview]).toEqual(['all', [], [], null]);
  });
});

describe('blocking issues', () => {
  it.each([
    ['missing_rate', false],
    ['deduction_clamped', false],
    ['incomplete_days', false],
    ['awaiting_review', false],
    ['paid_from_hire_date', false],
    ['unreadable_hire_date', false],
    ['no_sessions', true],
    ['negative_net', true],
    ['', true],
  ])('%s blocks: %s', (code, blocks) => {
    expect(is_blocking_issue({ code, user_id: null, message: '' })).toBe(blocks);
  });
});

describe('adjustments from the form', () => {
  const form = (changes: Partial<typeof empty_adjustment_form>) => ({ ...empty_adjustment_form, ...changes });

  it('needs a target, then a label, then a value', () => {
    expect(build_adjustments(form({ label: 'Bonus', amount: '5' }), [1], parse_decimal_text)).toBeNull();
    expect(build_adjustments(form({ target: '2', label: '  ', amount: '5' }), [1], parse_decimal_text)).toEqual({
      error_key: 'payroll.adj.label_required',
    });
    for (const values of [{ amount: '0' }, { amount: 'abc' }, { amount: '-3' }, { mode: 'percentage' as const, rate: '0', amount: '12' }]) {
      expect(build_adjustments(form({ target: '2', label: 'Bonus', ...values }), [1], parse_decimal_text)).toEqual({
        error_key: 'payroll.adj.value_required',
      });
    }
  });

  it('reads 12.5 % as 1250 basis points and 10.005 as 1001 cents', () => {
    const rate = build_adjustments(form({ target: '2', label: ' Bonus ', mode: 'percentage', rate: '12.5' }), [], parse_decimal_text);
    expect(rate).toEqual({
      adjustments: [{ id: 0, period_id: 0, user_id: 2, label: 'Bonus', kind: 'earning', calc_mode: 'percentage', amount_cents: 0, rate_bp: 1250 }],
    });
    const fixed = build_adjustments(form({ target: '3', label: 'Fine', kind: 'deduction', amount: '10.005' }), [], parse_decimal_text);
    expect(fixed && 'adjustments' in fixed && fixed.adjustments[0]).toMatchObject({ kind: 'deduction', calc_mode: 'fixed', amount_cents: 1001, rate_bp: 0 });
  });

  it('adds one for each member of the run for "everyone"', () => {
    const members = run_members(employees, 'selected', [1, 3, 4]);
    const outcome = build_adjustments(form({ target: everyone_target, label: 'Eid', amount: '100' }), members, parse_decimal_text);
    expect(outcome && 'adjustments' in outcome && outcome.adjustments.map((adjustment) => adjustment.user_id)).toEqual([1, 3, 4]);
    expect(run_members(employees, 'selected', [])).toEqual([1, 2, 3, 4]);
    expect(run_members(employees, 'all', [2])).toEqual([1, 2, 3, 4]);
  });

  it.each([
    [1250, '12.5'],
    [1000, '10'],
    [333, '3.3'],
  ])('writes %d basis points as %s', (bp, text) => {
    expect(percent_text(bp)).toBe(text);
  });
});
