// The records page's data: the punches (deleted ones too), the employees, the
// terminal serials, the administrator's decisions and the shift plan the
// punches pair by, with the state of their loading. The lists run to a hundred thousand rows: they are held
// unproxied and only ever replaced whole, so reading them costs no tracking
// per row.
import { error_message_text } from '../../lib/errors';
import type { DecidedSession, ScheduleEntry } from '../../lib/pairing';
import { show_toast } from '../../lib/shell';
import type { Row } from '../../lib/statements';
import type { AttendanceRecord } from './filter_records';
import type { DateRange } from './period';
import { plan_for, read_page_data, type PageData, type PunchBounds } from './page_reads';
import { same_plan } from './same_plan';

export class AttendanceData {
  punches = $state.raw<AttendanceRecord[]>([]);
  // The punches' first and last dates; an approval changes no date.
  dates = $state.raw<PunchBounds | null>(null);
  employees = $state.raw<Row[]>([]);
  serials = $state.raw<string[]>([]);
  decided = $state.raw<DecidedSession[]>([]);
  schedule = $state.raw<Map<string, ScheduleEntry>>(new Map());
  loading = $state(true);
  loaded_once = $state(false);
  load_error = $state('');

  #request = 0;
  #latest: Promise<void> = Promise.resolve();
  readonly #filters: () => { from: string; to: string };
  readonly #loaded: (read: PageData) => void;
  readonly #onbounds: (filters: { from: string; to: string }, bounds: Promise<PunchBounds | null>) => void;

  // `loaded` runs after each load that was not superseded; `onbounds` as
  // soon as a load asks for the punches' first and last dates.
  constructor(
    filters: () => { from: string; to: string },
    loaded: (read: PageData) => void,
    onbounds: (filters: { from: string; to: string }, bounds: Promise<PunchBounds | null>) => void = () => {},
  ) {
    this.#filters = filters;
    this.#loaded = loaded;
    this.#onbounds = onbounds;
  }

  // Only the latest request's answer is used; a failure shows its text. A
  // load overtaken by a later one ends with that one, so whoever awaited it
  // finds the page holding a read begun after it asked.
  load(): Promise<void> {
    const request = ++this.#request;
    this.#latest = this.#read(request);
    return this.#latest;
  }

  async #read(request: number): Promise<void> {
    this.loading = true;
    try {
      const filters = this.#filters();
      const read = await read_page_data(filters, !this.loaded_once, (bounds) => this.#onbounds(filters, bounds));
      if (request !== this.#request) return this.#latest;
      this.punches = read.punches;
      this.dates = read.dates;
      this.employees = read.employees;
      this.serials = read.serials;
      this.decided = read.decided;
      // The first plan is taken as read, even an empty one: it is the plan the
      // shell paired the same punches by, and its pairing is found again by
      // that very object.
      if (this.loaded_once) this.#take_plan(read.schedule);
      else this.schedule = read.schedule;
      this.load_error = '';
      this.#loaded(read);
    } catch (error) {
      if (request !== this.#request) return this.#latest;
      this.load_error = error_message_text(error);
      show_toast(this.load_error, 'error');
    } finally {
      if (request === this.#request) {
        this.loading = false;
        this.loaded_once = true;
      }
    }
  }

  // The plan of a new date range; a range whose plan is held reads nothing.
  async follow_plan(range: DateRange | null, employees: readonly Row[]): Promise<void> {
    this.#take_plan(await plan_for(range, employees));
  }

  // A plan read again with the same shifts keeps the one held: every pairing
  // of a hundred thousand punches hangs on that object.
  #take_plan(plan: Map<string, ScheduleEntry>): void {
    if (!same_plan(plan, this.schedule)) this.schedule = plan;
  }

  // Approval flags set or undone in the hours view, on copies of the punches.
  mark_approvals(changes: ReadonlyArray<{ id: number; approved: number }>): void {
    const flags = new Map(changes.map((change) => [change.id, change.approved]));
    this.punches = this.punches.map((record) => (flags.has(record.id) ? { ...record, approved: flags.get(record.id) } : record));
  }
}
