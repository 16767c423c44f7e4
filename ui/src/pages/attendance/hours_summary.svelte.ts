// The engine's hours over the page's range and the count of its sessions
// awaiting review: the latest request wins, and a failure shows its text.
import type { OpenSessionWindow } from '../../lib/anomalies';
import type { HoursSummaryUser } from '../../lib/commands';
import { error_message_text } from '../../lib/errors';
import { show_toast } from '../../lib/shell';
import type { Row } from '../../lib/statements';
import type { AttendanceRecord } from './filter_records';
import type { DateRange } from './period';
import { count_pending_review, read_hours_summary } from './page_reads';

export class HoursSummary {
  users = $state.raw<HoursSummaryUser[]>([]);
  loading = $state(false);
  pending_review = $state(0);

  #request = 0;
  readonly #onpending: (count: number) => void;

  constructor(onpending: (count: number) => void) {
    this.#onpending = onpending;
  }

  drop(): void {
    this.users = [];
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
      this.users = [];
      this.pending_review = 0;
      this.#onpending(0);
      return;
    }
    this.loading = true;
    const current = () => request === this.#request;
    try {
      const users = await read_hours_summary(range, punches, employees, current);
      if (users === null) return;
      this.users = users;
      const pending = await count_pending_review(range, now, window);
      if (!current()) return;
      this.pending_review = pending;
      this.#onpending(pending);
    } catch (error) {
      if (current()) show_toast(error_message_text(error), 'error');
    } finally {
      if (current()) this.loading = false;
    }
  }
}
