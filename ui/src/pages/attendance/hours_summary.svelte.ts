// The engine's hours over the page's range and the count of its sessions
// awaiting review: the latest request wins, and a failure shows its text.
// The page's range is known from the punches' first and last dates before
// the punches themselves arrive: the read is asked for then, and the load
// that follows for the same range takes it instead of asking again, unless a
// backend call that may write came between.
import type { OpenSessionWindow } from '../../lib/anomalies';
import { get_hours_summary, type HoursSummaryUser, type PendingReviewSession } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { show_toast } from '../../lib/shell';
import { write_stamp } from '../../lib/write_stamp';
import type { Row } from '../../lib/statements';
import type { AttendanceRecord } from './filter_records';
import type { DateRange } from './period';
import { read_hours_summary, read_pending_review } from './page_reads';

export class HoursSummary {
  users = $state.raw<HoursSummaryUser[]>([]);
  loading = $state(false);
  // The sessions of the range awaiting review, less those still open.
  pending = $state.raw<PendingReviewSession[]>([]);

  #request = 0;
  #ahead: Promise<{ range: DateRange; users: Promise<HoursSummaryUser[]> } | null> | null = null;
  #ahead_stamp = 0;
  readonly #onpending: (count: number) => void;

  constructor(onpending: (count: number) => void) {
    this.#onpending = onpending;
  }

  get pending_review(): number {
    return this.pending.length;
  }

  drop(): void {
    this.users = [];
  }

  // Asks for the summary of `range` ahead of the load that will want it; a
  // range that cannot be worked out asks for nothing.
  ask_ahead(range: Promise<DateRange | null>): void {
    const ahead = range.then(
      (known) => {
        if (known === null) return null;
        const users = get_hours_summary(known.from, known.to);
        // Unless a load takes it, its failure is nobody's to show.
        users.catch(() => undefined);
        return { range: known, users };
      },
      () => null,
    );
    this.#ahead = ahead;
    this.#ahead_stamp = write_stamp();
  }

  // The read asked ahead for exactly `range`, taken once.
  async #asked_for(range: DateRange): Promise<{ users: Promise<HoursSummaryUser[]> } | null> {
    const ahead = this.#ahead;
    this.#ahead = null;
    const asked = await ahead;
    if (asked === null || write_stamp() !== this.#ahead_stamp) return null;
    return asked.range.from === range.from && asked.range.to === range.to ? asked : null;
  }

  async load(
    range: DateRange | null,
    punches: readonly AttendanceRecord[],
    employees: readonly Row[],
    now: Date,
    window: OpenSessionWindow,
  ): Promise<void> {
    const request = ++this.#request;
    if (range === null) {
      this.#ahead = null;
      this.users = [];
      this.pending = [];
      this.#onpending(0);
      return;
    }
    this.loading = true;
    const current = () => request === this.#request;
    try {
      const asked = await this.#asked_for(range);
      if (!current()) return;
      // The count is asked beside the summary and kept unless a call that may
      // write came between, as the rebuild of a summary that contradicts its
      // punches does: then it is asked again, still before the days are taken,
      // since laying them out on the page takes a while on a long range.
      const stamp = write_stamp();
      let counting = read_pending_review(range, now, window);
      counting.catch(() => undefined);  // awaited below unless asked again
      const users = await read_hours_summary(range, punches, employees, current, asked?.users ?? null);
      if (users === null) return;
      if (write_stamp() !== stamp) counting = read_pending_review(range, now, window);
      this.users = users;
      const pending = await counting;
      if (!current()) return;
      this.pending = pending;
      this.#onpending(pending.length);
    } catch (error) {
      if (current()) show_toast(error_message_text(error), 'error');
    } finally {
      if (current()) this.loading = false;
    }
  }
}
