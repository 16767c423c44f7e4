// A stand-in for the program behind the shell: it answers the commands and
// statements the shell's start-up and counts use from values a test sets,
// and records every call.
import { vi } from 'vitest';

type Answer = unknown[] | Error;

export const backend = {
  calls: [] as Array<{ name: string; args: Record<string, unknown> }>,
  connection: [] as Answer,
  settings: [] as Answer,
  punches: [] as Answer,
  employees: [] as Answer,
  reviews: [] as Answer,
  shifts: [] as Answer,
  // The active shifts' attendance rules the plan is read with.
  shift_rules: [] as Answer,
  warning: null as string | null,
  kill_switch: { blocked: false } as unknown,
  held: null as { table: string; until: Promise<void> } | null,
  // Reads of the table wait until the returned function is called.
  hold_reads_of(table: string): () => void {
    let release!: () => void;
    this.held = { table, until: new Promise<void>((resolve) => (release = resolve)) };
    return release;
  },
  reset() {
    this.held = null;
    this.calls.length = 0;
    this.connection = [];
    this.settings = [];
    this.punches = [];
    this.employees = [];
    this.reviews = [];
    this.shifts = [];
    this.shift_rules = [];
    this.warning = null;
    this.kill_switch = { blocked: false };
  },
  called(name: string) {
    return this.calls.filter((call) => call.name === name);
  },
};

function answer(value: Answer): unknown[] {
  if (value instanceof Error) throw value.message;
  return value;
}

// The calendar's days from `from` to `to`, as the program answers.
function days_asked(days: unknown[], { from, to }: Record<string, unknown>): unknown[] {
  const date = (day: unknown) => String((day as { date?: unknown }).date ?? '');
  return days.filter((day) => (typeof from !== 'string' || date(day) >= from) && (typeof to !== 'string' || date(day) <= to));
}

function select(query: string): unknown[] {
  if (query.includes('FROM connection_config')) return answer(backend.connection);
  if (query.includes('FROM app_settings')) return answer(backend.settings);
  if (query.includes('FROM attendance')) return answer(backend.punches);
  if (query.includes('FROM users')) return answer(backend.employees);
  if (query.includes('FROM shift_defs')) return answer(backend.shift_rules);
  throw `no fake for ${query}`;
}

export const fake_invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
  backend.calls.push({ name, args });
  switch (name) {
    case 'get_db_path':
      return '/data/attendance.db';
    case 'plugin:sql|load':
      return 'sqlite:/data/attendance.db';
    case 'plugin:sql|select':
      if (backend.held && String(args.query).includes(backend.held.table)) await backend.held.until;
      return select(String(args.query));
    case 'plugin:sql|execute':
      return [1, 1];
    case 'reencrypt_db':
      return null;
    case 'get_startup_warning':
      return backend.warning;
    case 'check_kill_switch_cmd':
      return await backend.kill_switch;
    case 'get_pending_review_sessions':
      return answer(backend.reviews);
    case 'get_shift_calendar_range':
      return days_asked(answer(backend.shifts), args);
    // The plan a test sets in `shifts` stands for what the publish stored.
    case 'save_shift_assignment':
      return null;
    default:
      throw `no fake for ${name}`;
  }
});

// Calls through the real transport reach the stand-in: the calls that may
// write are then counted as they are in the program.
export function route_fetch_to_fake_backend(): void {
  vi.stubGlobal('fetch', async (url: string, init: { body: string }) => {
    const name = decodeURIComponent(String(url).split('/ipc/')[1]);
    try {
      const value = await fake_invoke(name, JSON.parse(init.body));
      return new Response(JSON.stringify(value), { status: 200 });
    } catch (error) {
      return new Response(JSON.stringify(error), { status: 500 });
    }
  });
}
