// The loans view's list and the commands its rows and dialogs run. Every
// change but a skipped instalment is told to the page, whose pending
// deductions include the instalments due.
import {
  loan_cancel,
  loan_defer_installment,
  loan_list,
  loan_pause,
  loan_repay_manual,
  loan_resume,
  loan_write_off,
  type LoanDetail,
} from '../../lib/commands/loans';
import { translate } from '../../lib/i18n';
import type { Confirmation } from '../../lib/payroll';
import { show_toast, type ToastKind } from '../../lib/shell';
import { filter_loans, next_open_installment, repayment_toast_key, type LoanFilter } from './loans';

// The confirmation key of one loan's "Cancel loan" item.
export function loan_cancel_key(id: number): string {
  return `cancel-loan-${id}`;
}

type Deps = {
  confirmation: () => Confirmation;
  hint: (error: unknown) => string;
  onchange: () => void;
};

export class LoansPanel {
  loans = $state<LoanDetail[]>([]);
  loading = $state(true);
  filter = $state<LoanFilter>('all');
  readonly shown = $derived(filter_loans(this.loans, this.filter));
  #deps: Deps;

  constructor(deps: Deps) {
    this.#deps = deps;
  }

  // A failed load keeps the list shown before.
  async load(): Promise<void> {
    try {
      this.loans = await loan_list(null);
    } catch (error) {
      this.#fail(error);
    } finally {
      this.loading = false;
    }
  }

  armed_for_cancel(loan: LoanDetail): boolean {
    return this.#deps.confirmation().armed === loan_cancel_key(loan.id);
  }

  async toggle_pause(loan: LoanDetail): Promise<void> {
    const command = loan.status === 'active' ? loan_pause : loan_resume;
    await this.#run(() => command(loan.id), 'payroll.loans.status_changed', 'success', true);
  }

  // Moves the open instalment due first to the end of the schedule.
  async defer(loan: LoanDetail): Promise<void> {
    const installment = next_open_installment(loan);
    if (installment === null) return;
    await this.#run(() => loan_defer_installment(installment.id), 'payroll.loans.deferred', 'success', false);
  }

  // The first choice only arms; answers whether the loan was cancelled.
  async choose_cancel(loan: LoanDetail): Promise<boolean> {
    if (!this.#deps.confirmation().arm_confirmation(loan_cancel_key(loan.id), 6000)) return false;
    return this.#run(() => loan_cancel(loan.id), 'payroll.loans.cancelled', 'info', true);
  }

  disarm_cancel(): void {
    if (this.#deps.confirmation().armed?.startsWith('cancel-loan-')) this.#deps.confirmation().disarm();
  }

  // Answers whether it was recorded; the toast says when it closed the loan.
  async repay(loan: LoanDetail, amount_cents: number, note: string): Promise<boolean> {
    try {
      const answered = await loan_repay_manual(loan.id, amount_cents, note.trim());
      show_toast(translate(repayment_toast_key(answered)), 'success');
    } catch (error) {
      this.#fail(error);
      return false;
    }
    await this.#changed(true);
    return true;
  }

  async write_off(loan: LoanDetail, note: string): Promise<boolean> {
    return this.#run(() => loan_write_off(loan.id, note.trim()), 'payroll.loans.written_off', 'info', true);
  }

  async created(): Promise<void> {
    await this.#changed(true);
  }

  async #run(command: () => Promise<unknown>, toast_key: string, kind: ToastKind, tell_page: boolean): Promise<boolean> {
    try {
      await command();
      show_toast(translate(toast_key), kind);
    } catch (error) {
      this.#fail(error);
      return false;
    }
    await this.#changed(tell_page);
    return true;
  }

  async #changed(tell_page: boolean): Promise<void> {
    await this.load();
    if (tell_page) this.#deps.onchange();
  }

  #fail(error: unknown): void {
    show_toast(this.#deps.hint(error), 'error');
  }
}
