// What the payroll page's views share: the view on show, the saved periods
// and the one open in detail, the payroll settings, the page error that
// blocks saving until the periods list reloads cleanly, the armed two-click
// action, and the live employees.
import {
  deduction_cancel,
  deduction_list,
  payroll_generate,
  payroll_get_period,
  payroll_get_settings,
  payroll_list_periods,
  type PayrollPeriod,
  type PayrollPeriodDetail,
  type EmployeeDeduction,
  type PayrollSettings,
} from '../../lib/commands';
import { format_date_text, isolated, translate } from '../../lib/i18n';
import { NewestRead } from '../../lib/newest_read';
import { Confirmation } from '../../lib/payroll';
import { show_toast } from '../../lib/shell';
import { list_employees, type Row } from '../../lib/statements';
import { payroll_view_available, type PayrollViewId } from './views';
import type { PayrollRun } from './run_state.svelte';
import { attendance_issues, recalculate_draft } from './attendance_current';

// The confirmation key of one pending deduction's Cancel button.
export function deduction_cancel_key(id: number): string {
  return `cancel-deduction-${id}`;
}

export class PayrollPageState {
  view = $state<PayrollViewId>('run');
  periods = $state<PayrollPeriod[]>([]);
  periods_loading = $state(false);
  open_detail = $state<PayrollPeriodDetail | null>(null);
  detail_loading = $state(false);
  settings = $state<PayrollSettings | null>(null);
  page_error = $state<string | null>(null);
  saving = $state(false);
  busy_action = $state<string | null>(null);
  employees = $state<Row[]>([]);
  pending_deductions = $state<EmployeeDeduction[]>([]);
  cancelling_deduction = $state<number | null>(null);
  readonly confirmation = new Confirmation();
  #hint: (error: unknown) => string;
  readonly #period_reads = new NewestRead();
  // Closes what belongs to the view being left (dialogs, the save confirmation).
  #on_view_change: Array<() => void> = [];

  constructor(hint: (error: unknown) => string) {
    this.#hint = hint;
  }

  hint(error: unknown): string {
    return this.#hint(error);
  }

  on_view_change(listener: () => void): () => void {
    this.#on_view_change.push(listener);
    return () => (this.#on_view_change = this.#on_view_change.filter((other) => other !== listener));
  }

  // Views not built are not switched to.
  show_view(view: string): void {
    if (!payroll_view_available(view) || view === this.view) return;
    this.confirmation.disarm();
    for (const listener of this.#on_view_change) listener();
    this.view = view;
  }

  // What the page's views share, read again when the page is shown after
  // stored data may have changed elsewhere: a sync's new employees, a salary
  // set on the Employees page, a period or loan changed by another window.
  reread(): void {
    void this.load_settings();
    void this.reload_periods();
    if (this.open_detail !== null) void this.open_period(this.open_detail.period.id);
    this.read_for_view();
  }

  // The employees and the pending deductions the view on show names.
  read_for_view(): void {
    if (this.view === 'run') void this.reload_pending_deductions();
    if (this.view === 'run' || this.view === 'loans') void this.load_employees();
  }

  async load_settings(): Promise<void> {
    try {
      this.settings = await payroll_get_settings();
    } catch {
      // The run falls back to the preview's currency, then "EGP".
    }
  }

  async reload_periods(): Promise<void> {
    this.periods_loading = true;
    try {
      this.periods = await payroll_list_periods();
      this.page_error = null;
    } catch (error) {
      this.page_error = this.#hint(error);
    } finally {
      this.periods_loading = false;
    }
  }

  async load_employees(): Promise<void> {
    try {
      this.employees = (await list_employees(false)).filter((row) => !row.deleted_at);
    } catch {
      // The pickers stay as they were; the preview itself names employees.
    }
  }

  async reload_pending_deductions(): Promise<void> {
    try {
      this.pending_deductions = await deduction_list('pending');
    } catch (error) {
      show_toast(this.#hint(error), 'error');
    }
  }

  // Two clicks on the same deduction within 6 seconds; the preview is not
  // refreshed, a pending deduction is only taken when a draft is saved.
  async cancel_deduction(id: number): Promise<void> {
    if (this.cancelling_deduction !== null) return;
    if (!this.confirmation.arm_confirmation(deduction_cancel_key(id), 6000)) return;
    this.cancelling_deduction = id;
    try {
      await deduction_cancel(id);
      show_toast(translate('payroll.ded.cancelled'), 'info');
    } catch (error) {
      show_toast(this.#hint(error), 'error');
    } finally {
      this.cancelling_deduction = null;
    }
    await this.reload_pending_deductions();
  }

  // Only the period asked for last is shown: an earlier choice that answers
  // later changes nothing.
  async open_period(id: number): Promise<boolean> {
    const newest = this.#period_reads.start();
    this.detail_loading = true;
    try {
      const detail = await payroll_get_period(id);
      if (!newest()) return false;
      this.open_detail = detail;
      return true;
    } catch (error) {
      if (newest()) this.page_error = this.#hint(error);
      return false;
    } finally {
      if (newest()) this.detail_loading = false;
    }
  }

  // The dates asked for are a saved period's: that period is shown instead.
  redirect_to_saved(period: PayrollPeriod): void {
    show_toast(translate('payroll.errors.period_exists'), 'info');
    this.show_view('periods');
    void this.open_period(period.id);
  }

  run_currency(run: PayrollRun): string {
    return run.preview?.currency || this.settings?.currency || 'EGP';
  }

  // The draft recalculated over its rebuilt attendance; a failed rebuild
  // leaves the saved draft as it is, its warning showing.
  async #brought_current(detail: PayrollPeriodDetail): Promise<PayrollPeriodDetail> {
    try {
      return await recalculate_draft(detail.period);
    } catch (error) {
      show_toast(translate('payroll.attendance.recalculate_failed', { error: this.#hint(error) }), 'warning', 8000);
      return detail;
    }
  }

  // The second click of Save draft.
  async save_draft(run: PayrollRun): Promise<void> {
    if (this.saving || this.page_error !== null) return;
    this.page_error = null;
    this.saving = true;
    try {
      let detail = await payroll_generate(
        run.start,
        run.end,
        null,
        null,
        run.adjustments.map((adjustment) => ({ ...adjustment })),
        run.selection_argument,
      );
      // Punches stored since the preview (a sync) are counted once their
      // days are rebuilt; the saved draft then follows them.
      if (attendance_issues(detail.issues).length > 0) detail = await this.#brought_current(detail);
      const name = `${format_date_text(detail.period.start_date)} – ${format_date_text(detail.period.end_date)}`;
      show_toast(translate('payroll.saved', { name: isolated(name) }), 'success', 6000);
      run.reset_after_save();
      await this.reload_periods();
      this.open_detail = detail;
      this.show_view('periods');
    } catch (error) {
      this.page_error = this.#hint(error);
    } finally {
      this.saving = false;
      this.confirmation.disarm();
    }
  }
}
