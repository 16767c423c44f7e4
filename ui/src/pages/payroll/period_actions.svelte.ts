// The actions on saved periods: a draft's finalize, recalculate and delete
// (two clicks each), receipt deletion, and lateness waivers. One period
// action at a time, and one waiver at a time, for the whole page.
import {
  lateness_override_save,
  payroll_delete_payment,
  payroll_delete_period,
  payroll_finalize,
  payroll_get_period,
  payroll_recalculate,
  type PayrollEntry,
  type PayrollLatenessRow,
  type PayrollPeriod,
  type PayrollPeriodDetail,
} from '../../lib/commands';
import { translate } from '../../lib/i18n';
import { payroll_recovery_key } from '../../lib/payroll';
import { attendance_still_not_current, recalculate_draft } from './attendance_current';
import { show_toast } from '../../lib/shell';
import type { PayrollPageState } from './page_state.svelte';

export type WaiverTarget = 'waived' | 'restored';

// What the payment dialog pays: the row's own entry, or a selection (the
// grid's bulk choice or every entry still owed money).
export type PaymentRequest = { single: PayrollEntry | null; selected: PayrollEntry[] };

export const finalize_window_ms = 6000;
export const recalc_window_ms = 8000;
export const delete_window_ms = 6000;

export class PeriodActions {
  waiver_running = $state(false);
  #page: PayrollPageState;
  #ask_reason: (entry: PayrollEntry, row: PayrollLatenessRow) => Promise<string | null>;

  constructor(page: PayrollPageState, ask_reason: (entry: PayrollEntry, row: PayrollLatenessRow) => Promise<string | null>) {
    this.#page = page;
    this.#ask_reason = ask_reason;
  }

  // Runs `work` under `key` after the second click; a failure is the page error.
  async #two_click(key: string, window_ms: number, work: () => Promise<void>): Promise<void> {
    const page = this.#page;
    if (page.busy_action !== null) return;
    if (!page.confirmation.arm_confirmation(key, window_ms)) return;
    await this.#run(key, work);
  }

  async #run(key: string, work: () => Promise<void>): Promise<void> {
    const page = this.#page;
    page.busy_action = key;
    try {
      await work();
      page.page_error = null;
    } catch (error) {
      page.page_error = page.hint(error);
    } finally {
      page.busy_action = null;
    }
  }

  // Finalizing cannot be undone, so it freezes only current attendance: the
  // period's dates are previewed first, and days not current are rebuilt
  // with the draft, shown, and Finalize is offered again. A finalize the
  // program refuses for the same reason does the same after its notice.
  finalize(id: number): Promise<void> {
    return this.#two_click(`finalize-${id}`, finalize_window_ms, async () => {
      const saved = this.#period(id);
      if (saved && (await attendance_still_not_current(saved)).length > 0) {
        await this.#bring_current(saved);
        return;
      }
      let period: PayrollPeriod;
      try {
        period = await payroll_finalize(id);
      } catch (error) {
        if (!saved || payroll_recovery_key(error) !== 'payroll.recovery.recalculate_attendance') throw error;
        await this.#bring_current(saved);
        throw error;
      }
      show_toast(translate('payroll.finalized_ok'), 'success', 6000);
      const open = this.#page.open_detail;
      if (open?.period.id === id) this.#page.open_detail = { ...open, period };
      await this.#page.reload_periods();
    });
  }

  // The period's attendance and draft rebuilt; the days a preview still
  // names stay on the open draft as its warnings.
  async #bring_current(period: PayrollPeriod): Promise<void> {
    const detail = await recalculate_draft(period);
    const remaining = await attendance_still_not_current(period);
    this.#page.open_detail = { ...detail, issues: remaining };
    show_toast(translate('payroll.attendance.recalculated'), remaining.length > 0 ? 'warning' : 'info', 8000);
    await this.#page.reload_periods();
  }

  // Recalculate rebuilds the period's attendance first, so the draft pays
  // what is stored now.
  recalculate(id: number): Promise<void> {
    return this.#two_click(`recalc-${id}`, recalc_window_ms, async () => {
      const saved = this.#period(id);
      this.#page.open_detail = saved ? await recalculate_draft(saved) : await payroll_recalculate(id);
      show_toast(translate('payroll.recalculated_ok'), 'success', 6000);
      await this.#page.reload_periods();
    });
  }

  #period(id: number): PayrollPeriod | null {
    const open = this.#page.open_detail;
    if (open?.period.id === id) return open.period;
    return this.#page.periods.find((period) => period.id === id) ?? null;
  }

  delete_period(id: number): Promise<void> {
    return this.#two_click(`delete-${id}`, delete_window_ms, async () => {
      await payroll_delete_period(id);
      show_toast(translate('payroll.deleted_ok'), 'success', 6000);
      if (this.#page.open_detail?.period.id === id) this.#page.open_detail = null;
      await this.#page.reload_periods();
    });
  }

  // The payslip has already asked the system confirmation.
  delete_payment(payment_id: number): Promise<void> {
    if (this.#page.busy_action !== null) return Promise.resolve();
    return this.#run(`delete-payment-${payment_id}`, async () => {
      await payroll_delete_payment(payment_id);
      show_toast(translate('payroll.payment.delete_success'), 'success');
      const open = this.#page.open_detail;
      if (open) this.#page.open_detail = await payroll_get_period(open.period.id);
      await this.#page.reload_periods();
    });
  }

  // The payment dialog's refresh: a failure is the dialog's to show.
  async refresh_open_period(): Promise<boolean> {
    const open = this.#page.open_detail;
    if (!open) return false;
    this.#page.open_detail = await payroll_get_period(open.period.id);
    return true;
  }

  // A saved payment: a bulk answer is the whole period, a single one its entry.
  payment_saved(saved: { detail: PayrollPeriodDetail } | { entry: PayrollEntry }): void {
    const page = this.#page;
    if ('detail' in saved) page.open_detail = saved.detail;
    else if (page.open_detail) {
      const entries = page.open_detail.entries.map((entry) => (entry.id === saved.entry.id ? saved.entry : entry));
      page.open_detail = { ...page.open_detail, entries };
    }
    void page.reload_periods();
  }

  // Answers the employee's entry after the waiver, or null when nothing changed
  // or it failed. A draft is recalculated at once so its totals follow.
  async apply_lateness_override(entry: PayrollEntry, row: PayrollLatenessRow, status: WaiverTarget): Promise<PayrollEntry | null> {
    const page = this.#page;
    if (this.waiver_running || row.session_id === null || entry.period_id !== page.open_detail?.period.id) return null;
    this.waiver_running = true;
    try {
      const reason = status === 'waived' ? await this.#ask_reason(entry, row) : translate('payroll.late.restore_reason');
      if (reason === null) return null;
      await lateness_override_save({ period_id: entry.period_id, session_id: row.session_id, user_id: entry.user_id, status, reason });
      let detail: PayrollPeriodDetail = await payroll_get_period(entry.period_id);
      if (detail.period.status !== 'finalized') detail = await payroll_recalculate(entry.period_id);
      page.open_detail = detail;
      void page.reload_periods();
      show_toast(translate(status === 'waived' ? 'payroll.late.waived_saved' : 'payroll.late.restored_saved'), 'success');
      return detail.entries.find((other) => other.user_id === entry.user_id) ?? null;
    } catch (error) {
      const text = typeof error === 'object' && error !== null && 'message' in error ? String(error.message) : String(error);
      show_toast(translate(text.includes('reverse payments first') ? 'payroll.late.restore_paid_error' : 'payroll.late.override_error'), 'error');
      return null;
    } finally {
      this.waiver_running = false;
    }
  }
}
