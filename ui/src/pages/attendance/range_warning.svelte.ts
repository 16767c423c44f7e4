// The warning a date choice that reverses the range shows for a while: the
// dates then stop filtering (dates_that_filter), and the page says so.
import { range_is_valid } from './period';

const shown_ms = 6000;

export class RangeWarning {
  shown = $state(false);
  #timer: ReturnType<typeof setTimeout> | undefined;

  // Called with the dates before and after a choice: only the choice that
  // turns a range into a reversed one warns.
  after_choice(before: { from: string; to: string }, after: { from: string; to: string }): void {
    if (!range_is_valid(before.from, before.to) || range_is_valid(after.from, after.to)) return;
    this.shown = true;
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => (this.shown = false), shown_ms);
  }

  dispose(): void {
    clearTimeout(this.#timer);
  }
}
