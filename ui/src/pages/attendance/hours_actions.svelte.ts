// What the hours view does: approving days (with Undo), the two-press approve
// all, the hours CSV, printing the time card, and deciding a derived session
// that awaits review. The page hands in its data and its reload; the backend
// is injectable so the rules can be proved without one.
import { flushSync } from 'svelte';
import {
  get_pending_review_sessions,
  get_shift_defs,
  review_attendance_session,
  run_recalculation,
  type HoursSummaryUser,
  type PendingReviewSession,
  type RecalculationRequest,
  type ReviewAction,
  type ReviewDecision,
  type ShiftDef,
} from '../../lib/commands';
import { save_csv_file } from '../../lib/csv';
import { error_message_text } from '../../lib/errors';
import { translate } from '../../lib/i18n';
import { format_date_text } from '../../lib/i18n/dates';
import type { InterfaceSession } from '../../lib/pairing';
import { show_toast, type ToastAction, type ToastKind } from '../../lib/shell';
import { set_approval_for_punches, set_approvals_grouped } from '../../lib/statements';
import { approvable_hours_counts, approvable_record_ids, find_interface_session_for_day, find_review_session_for_day, type PunchMap } from './hours';
import { hours_csv, hours_csv_header_keys } from './hours_export';
import type { SummaryDay } from './summary';

export type HoursBackend = {
  set_flags: (ids: number[], flag: number) => Promise<number>;
  restore_flags: (changes: Array<{ id: number; approved: number }>) => Promise<number>;
  pending_sessions: (date: string) => Promise<PendingReviewSession[]>;
  shift_defs: () => Promise<ShiftDef[]>;
  review: (session_id: number, action: ReviewAction) => Promise<unknown>;
  recalculate: (request: RecalculationRequest) => Promise<unknown>;
  save_csv: (name: string, text: string) => Promise<string | null>;
  notify: (message: string, type?: ToastKind, duration?: number, action?: ToastAction) => unknown;
  print: () => void;
};

export const live_hours_backend: HoursBackend = {
  set_flags: set_approval_for_punches,
  restore_flags: set_approvals_grouped,
  pending_sessions: (date) => get_pending_review_sessions(date, date, null),
  shift_defs: get_shift_defs,
  review: review_attendance_session,
  recalculate: run_recalculation,
  save_csv: (name, text) => save_csv_file(name, text, { byte_order_mark: true }),
  notify: show_toast,
  print: () => window.print(),
};

// What the page lends the view: read at the moment of each action.
export type HoursPage = {
  summary: () => readonly HoursSummaryUser[];
  days_of: (user_id: string) => readonly SummaryDay[];
  punches: () => PunchMap;
  // Writes the flags into the loaded punches, so the view follows at once.
  mark: (changes: ReadonlyArray<{ id: number; approved: number }>) => void;
  interface_sessions: () => readonly InterfaceSession[];
  // Recounts the sessions awaiting review and reloads the page's data.
  reload: () => unknown;
  // Opens the correction dialog for the session of a day under review.
  modify: (session: InterfaceSession) => void;
};

const undo_ms = 8000;
const arming_ms = 6000;

const review_toasts: Record<ReviewDecision, string> = {
  approve: 'attendance.review.approved_toast',
  reject: 'attendance.review.rejected_toast',
  assign_shift: 'attendance.review.assigned_toast',
};

export class HoursActions {
  busy = $state(false);
  armed = $state(false);
  review_session = $state<PendingReviewSession | null>(null);
  review_day = $state<SummaryDay | null>(null);
  review_open = $state(false);
  // The time card sheet holds every day of every employee, so it exists only
  // while printing: built before the print dialog, dropped when it closes.
  printing = $state(false);
  saving = $state(false);
  shifts = $state<ShiftDef[]>([]);

  #shifts_loaded = false;
  #arming: ReturnType<typeof setTimeout> | undefined;
  readonly #page: HoursPage;
  readonly #backend: HoursBackend;

  constructor(page: HoursPage, backend: HoursBackend = live_hours_backend) {
    this.#page = page;
    this.#backend = backend;
  }

  // Made once per summary: the toolbar and the page's palette actions read it
  // on every change of the page.
  readonly #counts = $derived.by(() => approvable_hours_counts(this.#page.summary()));

  get counts(): { days: number; employees: number; records: number } {
    return this.#counts;
  }

  approve_all_label(): string {
    const { days, employees } = this.counts;
    return this.armed ? translate('attendance.hours.confirm_approve_all', { days, employees }) : translate('attendance.hours.approve_all');
  }

  // Sets flag 1 on the punches, remembering each one's flag for Undo.
  async #approve(ids: number[], message: string): Promise<void> {
    const punches = this.#page.punches();
    const earlier = ids.map((id) => ({ id, approved: Number(punches.get(id)?.approved ?? 0) }));
    this.busy = true;
    try {
      await this.#backend.set_flags(ids, 1);
      this.#page.mark(ids.map((id) => ({ id, approved: 1 })));
      this.#backend.notify(message, 'success', undo_ms, { label: translate('common.undo'), run: () => this.#undo(earlier) });
    } catch (error) {
      this.#backend.notify(error_message_text(error), 'error');
    } finally {
      this.busy = false;
    }
  }

  async #undo(earlier: Array<{ id: number; approved: number }>): Promise<void> {
    try {
      await this.#backend.restore_flags(earlier);
      this.#page.mark(earlier);
    } catch (error) {
      this.#backend.notify(error_message_text(error), 'error');
    }
  }

  async approve_day(day: SummaryDay): Promise<void> {
    if (day.record_ids.length === 0 || this.busy) return;
    await this.#approve([...new Set(day.record_ids)], translate('attendance.hours.approved_day_toast', { date: format_date_text(day.date) }));
  }

  async approve_all(): Promise<void> {
    if (this.counts.days === 0 || this.busy) return;
    if (!this.armed) {
      this.armed = true;
      clearTimeout(this.#arming);
      this.#arming = setTimeout(() => (this.armed = false), arming_ms);
      return;
    }
    this.disarm();
    const ids = approvable_record_ids(this.#page.summary());
    await this.#approve(ids, translate('attendance.hours.approved_all_toast', { count: ids.length }));
  }

  disarm(): void {
    clearTimeout(this.#arming);
    this.armed = false;
  }

  async export_csv(): Promise<void> {
    const summary = this.#page.summary();
    if (summary.length === 0) return;
    const { text, rows } = hours_csv(summary, this.#page.days_of, hours_csv_header_keys.map((key) => translate(key)));
    try {
      // The file name carries today's date in UTC.
      const path = await this.#backend.save_csv(translate('attendance.hours.filename', { date: new Date().toISOString().slice(0, 10) }), text);
      if (path !== null) this.#backend.notify(translate('attendance.hours.exported', { count: rows }), 'success');
    } catch (error) {
      this.#backend.notify(error_message_text(error), 'error');
    }
  }

  print(): void {
    this.build_print_sheet();
    this.#backend.print();
  }

  // Also called when the browser prints by its own command.
  build_print_sheet(): void {
    this.printing = true;
    flushSync();
  }

  drop_print_sheet(): void {
    this.printing = false;
  }

  async open_review(day: SummaryDay): Promise<void> {
    let sessions: PendingReviewSession[];
    try {
      sessions = await this.#backend.pending_sessions(day.date);
    } catch (error) {
      this.#backend.notify(error_message_text(error), 'error');
      return;
    }
    const session = find_review_session_for_day(sessions, day, this.#page.punches());
    if (session === null) {
      this.#backend.notify(translate('attendance.review.not_found'), 'error');
      return;
    }
    this.review_session = session;
    this.review_day = day;
    if (!this.#shifts_loaded) {
      try {
        this.shifts = await this.#backend.shift_defs();
        this.#shifts_loaded = true;
      } catch {
        // Without the shifts the dialog still approves and rejects.
      }
    }
    this.review_open = true;
  }

  close_review(): void {
    if (this.saving) return;
    this.review_open = false;
    this.review_session = null;
    this.review_day = null;
  }

  async submit_review(action: ReviewDecision, extra: { shift_id?: number; notes?: string }): Promise<void> {
    const session = this.review_session;
    if (session === null || this.saving) return;
    this.saving = true;
    try {
      await this.#backend.review(Number(session.id), { action, ...extra });
      try {
        await this.#backend.recalculate({
          fromDate: String(session.work_date),
          toDate: String(session.work_date),
          userId: String(session.user_id),
          dryRun: false,
          skipFinalizedPeriods: true,
        });
      } catch (error) {
        // The decision is saved; only the totals lag behind.
        this.#backend.notify(translate('attendance.edit_log.refresh_failed', { error: error_message_text(error) }), 'warning');
      }
      this.#backend.notify(translate(review_toasts[action]), 'success');
      this.review_open = false;
      this.review_session = null;
      this.review_day = null;
      await this.#page.reload();
    } catch (error) {
      this.#backend.notify(error_message_text(error), 'error');
    } finally {
      this.saving = false;
    }
  }

  // Times are corrected on the punches themselves, in the correction dialog.
  modify_from_review(): void {
    const day = this.review_day;
    const session = this.review_session;
    if (day === null || session === null) return;
    const user_id = String(session.user_id ?? '');
    const found = find_interface_session_for_day(this.#page.interface_sessions(), user_id, day);
    if (found === null) {
      this.#backend.notify(translate('attendance.review.not_found'), 'error');
      return;
    }
    this.review_open = false;
    this.review_session = null;
    this.review_day = null;
    this.#page.modify(found);
  }
}
