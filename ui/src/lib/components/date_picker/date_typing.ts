// Typing into the date field fills its day, month and year as typed, from the
// segment clicked: the kit moves on by itself once a segment is full, and a
// separator ("/", "-" or ".") moves on too, unless the segment before it just
// filled. A run of typing that goes past the year (a separator or a fifth
// digit typed there) is a whole date typed from the wrong place, as after a
// click in the middle of the field: the run is typed again from the day.
const separators = new Set(['/', '-', '.']);
const digit = /^[0-9]$/;
const date_parts = '[data-segment="day"], [data-segment="month"], [data-segment="year"]';

export class DateTyping {
  // Keys of the current run, and whether the last digit moved to the next segment.
  #run = '';
  #moved_on = false;
  #year_digits = 0;
  #replaying = false;
  readonly #field: () => HTMLElement | null;

  constructor(field: () => HTMLElement | null) {
    this.#field = field;
  }

  #segments(): HTMLElement[] {
    return [...(this.#field()?.querySelectorAll<HTMLElement>(date_parts) ?? [])];
  }

  // A click on the field, or the focus coming from outside it, starts a run.
  begin(): void {
    this.#run = '';
    this.#moved_on = false;
    this.#year_digits = 0;
  }

  focus_entered(event: FocusEvent): void {
    const field = this.#field();
    const from = event.relatedTarget;
    if (!(from instanceof Node) || !field?.contains(from)) this.begin();
    const segments = this.#segments();
    if (event.target === segments[segments.length - 1]) this.#year_digits = 0;
  }

  // Before the segment sees the key.
  key_down(event: KeyboardEvent): void {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const segments = this.#segments();
    const index = segments.indexOf(event.target as HTMLElement);
    // A full year hands the focus on to the calendar button: a key typed
    // there in the same run goes past the year.
    const past_year = index < 0 && this.#run !== '' && (event.target as HTMLElement).getAttribute('data-segment') === 'trigger';
    if (past_year && (digit.test(event.key) || separators.has(event.key))) {
      this.#type_from_start(event);
      return;
    }
    if (index < 0) return;
    const last = index === segments.length - 1;
    if (digit.test(event.key)) {
      if (last && this.#year_digits >= 4) this.#type_from_start(event);
      else this.#run += event.key;
      return;
    }
    if (!separators.has(event.key)) {
      this.begin();
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (this.#moved_on) {
      this.#moved_on = false;
      this.#run += event.key;
    } else if (!last) {
      this.#run += event.key;
      segments[index + 1].focus();
    } else {
      this.#type_from_start(event);
    }
  }

  // After the segment took a digit: did it move on?
  key_handled(event: KeyboardEvent): void {
    if (!digit.test(event.key)) return;
    const segments = this.#segments();
    this.#moved_on = document.activeElement !== event.target;
    if (event.target === segments[segments.length - 1]) this.#year_digits += 1;
  }

  #type_from_start(event: KeyboardEvent): void {
    event.preventDefault();
    event.stopPropagation();
    // A run too long for the field once typed from the day is cut there.
    if (this.#replaying) return;
    const run = this.#run + event.key;
    const first = this.#segments()[0];
    if (!first) return;
    this.begin();
    this.#replaying = true;
    try {
      first.focus();
      for (const key of run) {
        const target = document.activeElement;
        if (!(target instanceof HTMLElement) || !this.#field()?.contains(target)) break;
        target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      }
    } finally {
      this.#replaying = false;
    }
  }
}
