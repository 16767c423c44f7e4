// The run view's inputs (dates, scope, selection, one-off adjustments) and
// its live preview. At most one preview request is in flight: changes made
// meanwhile collapse into one follow-up, and an answer whose inputs have
// changed since it was asked for is dropped by comparing request keys.
import {
  payroll_preview,
  type PayrollAdjustment,
  type PayrollComputation,
  type PayrollIssue,
  type PayrollPeriod,
} from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { payroll_period_preset, type PeriodPreset } from '../../lib/payroll';
import { show_toast } from '../../lib/shell';
import type { Row } from '../../lib/statements';
import { attendance_issues, attendance_not_current, recalculate_attendance } from './attendance_current';

export type Scope = 'all' | 'selected';

// Codes that only warn; every other code blocks saving a run.
const warning_codes = new Set([
  'missing_rate',
  'deduction_clamped',
  'incomplete_days',
  'awaiting_review',
  'paid_from_hire_date',
  'unreadable_hire_date',
  attendance_not_current,
]);

export function is_blocking_issue(issue: PayrollIssue): boolean {
  return !warning_codes.has(issue.code);
}

export function has_pay_rate(employee: Row): boolean {
  if (employee.pay_mode === 'salary') return Number(employee.monthly_salary_cents ?? 0) > 0;
  return Number(employee.hourly_rate_cents ?? 0) > 0;
}

export const refresh_delay_ms = 250;

export type RunDeps = {
  employees: () => Row[];
  periods: () => PayrollPeriod[];
  // A saved period has exactly the dates asked for: shown instead of a preview.
  on_saved_period: (period: PayrollPeriod) => void;
  hint: (error: unknown) => string;
};

export class PayrollRun {
  preset = $state<PeriodPreset>('this_month');
  start = $state('');
  end = $state('');
  scope = $state<Scope>('all');
  selection = $state<number[]>([]);
  adjustments = $state<PayrollAdjustment[]>([]);

  preview = $state<PayrollComputation | null>(null);
  busy = $state(false);
  error = $state<string | null>(null);
  #rerun_wanted = false;
  // The ranges whose attendance this page rebuilt for a preview: once each,
  // so a day the rebuild cannot bring current stays a warning, not a loop.
  #rebuilt_ranges = new Set<string>();
  #timer: ReturnType<typeof setTimeout> | null = null;
  #deps: RunDeps;

  constructor(deps: RunDeps, today: Date = new Date()) {
    this.#deps = deps;
    const range = payroll_period_preset('this_month', today);
    this.start = range.start;
    this.end = range.end;
  }

  get selection_argument(): number[] | null {
    return this.scope === 'selected' ? [...this.selection] : null;
  }

  get none_selected(): boolean {
    return this.scope === 'selected' && this.selection.length === 0;
  }

  get blocking_issues(): PayrollIssue[] {
    return (this.preview?.issues ?? []).filter(is_blocking_issue);
  }

  #request_key(): string {
    return JSON.stringify([this.start, this.end, this.adjustments, this.selection_argument]);
  }

  async run(): Promise<void> {
    if (this.start === '' || this.end === '') return;
    if (this.busy) {
      this.#rerun_wanted = true;
      return;
    }
    this.#stop_timer();
    const saved = this.#deps.periods().find((period) => period.start_date === this.start && period.end_date === this.end);
    if (saved) {
      this.#deps.on_saved_period(saved);
      return;
    }
    const key = this.#request_key();
    this.busy = true;
    this.error = null;
    this.preview = null;
    const ask = () =>
      payroll_preview(
        this.start,
        this.end,
        this.adjustments.map((adjustment) => ({ ...adjustment })),
        this.selection_argument,
      );
    try {
      let answer = await ask();
      if (this.#request_key() === key && (await this.#rebuilt_for(answer.issues))) answer = await ask();
      if (this.#request_key() === key) this.preview = answer;
    } catch (failure) {
      if (this.#request_key() === key) this.error = this.#deps.hint(failure);
    } finally {
      this.busy = false;
    }
    if (this.#rerun_wanted) {
      this.#rerun_wanted = false;
      await this.run();
    }
  }

  // Rebuilds the range's attendance when the preview names days that are
  // not current and this range was not rebuilt yet; true when it was now.
  async #rebuilt_for(issues: readonly PayrollIssue[]): Promise<boolean> {
    const range = `${this.start}|${this.end}`;
    if (attendance_issues(issues).length === 0 || this.#rebuilt_ranges.has(range)) return false;
    this.#rebuilt_ranges.add(range);
    try {
      await recalculate_attendance(this.start, this.end);
      return true;
    } catch (failure) {
      // The preview still stands, its warning naming the days.
      show_toast(translate('payroll.attendance.recalculate_failed', { error: error_message_text(failure) }), 'warning', 8000);
      return false;
    }
  }

  // After a change of scope, selection or adjustments: a shown preview is
  // computed again 250 ms after the last change; before the first preview
  // nothing starts.
  schedule_refresh(): void {
    if (this.busy) {
      this.#rerun_wanted = true;
      return;
    }
    if (this.preview === null) return;
    this.#stop_timer();
    this.#timer = setTimeout(() => {
      this.#timer = null;
      void this.run();
    }, refresh_delay_ms);
  }

  choose_preset(preset: PeriodPreset, today: Date = new Date()): Promise<void> {
    const range = payroll_period_preset(preset, today);
    this.preset = preset;
    this.start = range.start;
    this.end = range.end;
    this.preview = null;
    this.error = null;
    return this.run();
  }

  set_dates(start: string, end: string): Promise<void> {
    this.preset = 'custom';
    this.start = start;
    this.end = end;
    return this.run();
  }

  set_scope(scope: Scope): void {
    if (scope === 'selected' && this.selection.length === 0) this.selection = this.#employee_ids();
    this.scope = scope;
    this.schedule_refresh();
  }

  toggle(uid: number): void {
    this.selection = this.selection.includes(uid) ? this.selection.filter((id) => id !== uid) : [...this.selection, uid];
    this.schedule_refresh();
  }

  select_all(): void {
    this.selection = this.#employee_ids();
    this.schedule_refresh();
  }

  clear_selection(): void {
    this.selection = [];
    this.schedule_refresh();
  }

  add_adjustments(added: PayrollAdjustment[]): void {
    this.adjustments = [...this.adjustments, ...added];
    this.schedule_refresh();
  }

  remove_adjustment(index: number): void {
    this.adjustments = this.adjustments.filter((_, at) => at !== index);
    this.schedule_refresh();
  }

  // Drops every employee an issue names from the run.
  exclude_affected(): void {
    const affected = new Set<number>();
    for (const issue of this.preview?.issues ?? []) if (issue.user_id !== null && issue.user_id !== undefined) affected.add(issue.user_id);
    if (this.scope === 'all') {
      // The run's employees are the roster's and whoever the preview covered:
      // pressed before the roster has loaded, the others still stay.
      const covered = (this.preview?.entries ?? []).map((entry) => Number(entry.user_id));
      this.selection = [...new Set([...this.#employee_ids(), ...covered])].filter((uid) => !affected.has(uid));
      this.scope = 'selected';
    } else {
      this.selection = this.selection.filter((uid) => !affected.has(uid));
    }
    this.schedule_refresh();
  }

  // A saved draft starts the next run from scratch.
  reset_after_save(): void {
    this.#stop_timer();
    this.preview = null;
    this.adjustments = [];
    this.selection = [];
    this.scope = 'all';
  }

  dispose(): void {
    this.#stop_timer();
  }

  #employee_ids(): number[] {
    return this.#deps.employees().map((employee) => Number(employee.uid));
  }

  #stop_timer(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
