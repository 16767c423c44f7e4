// The shell's data load and the two sidebar counts. The load reads the live
// punches (the columns the counts and search read) and employees side by side
// and recounts; the synchronisation runs
// the same load after each sync.
import { count_record_anomalies, detect_record_anomalies } from '../anomalies';
import { get_pending_review_sessions } from '../commands';
import { business_day_settings, pair_records_remembered, type PunchRecord } from '../pairing';
import { schedule_range } from '../pairing/schedule_map';
import { list_decided_sessions, list_employees, list_live_punch_keys, punch_date_bounds, type Row } from '../statements';
import { workspace_settings_store } from '../workspace_settings.svelte';
import { forget_planned_shifts, plan_ahead, planned_shifts_over } from './planned_shifts';
import { build_attendance_search_index, build_employee_search_index, employee_names } from './search_index';
import { punch_cache, shell_state } from './shell_state.svelte';

// The sidebar's count covers missing punches and duplicates: the planned
// shifts pair the punches into the sessions the records page shows, but no
// check-in counts as late.
const sidebar_late_grace_minutes = 5;

export function recount_anomalies(now: Date = new Date()): void {
  try {
    const punches = punch_cache.punches as PunchRecord[];
    const settings = business_day_settings(workspace_settings_store);
    const sessions = pair_records_remembered(
      punches.filter((record) => !record.deleted_at),
      punch_cache.schedule,
      0,
      settings,
      punch_cache.decided,
    );
    const flags = detect_record_anomalies(punches, sidebar_late_grace_minutes, sessions, null, now, settings);
    shell_state.anomaly_count = count_record_anomalies(flags).total;
  } catch {
    // A count that cannot be made is shown as none rather than as a stale one.
    shell_state.anomaly_count = 0;
  }
}

// Reads the plan again before counting: shifts published since the last load
// change how the punches pair.
export async function recount_with_planned_shifts(now: Date = new Date()): Promise<void> {
  forget_planned_shifts();
  await recount_with_plan(now);
}

// The minute's recount: only whether a session is still open depends on the
// clock. The plan is read again only when something may have changed it, and
// the same punches by the same plan are not paired again.
export async function recount_on_tick(now: Date = new Date()): Promise<void> {
  await recount_with_plan(now);
}

async function recount_with_plan(now: Date = new Date()): Promise<void> {
  punch_cache.schedule = await planned_shifts({ punches: punch_cache.punches, employees: punch_cache.employees });
  recount_anomalies(now);
}

export function utc_date_text(now: Date): string {
  return now.toISOString().slice(0, 10);
}

// A failed count keeps the last one shown: the badge is a hint, and a passing
// failure is no reason to drop it.
export async function recount_pending_reviews(now: Date = new Date()): Promise<void> {
  const today = utc_date_text(now);
  let sessions;
  try {
    sessions = await get_pending_review_sessions(today, today, null);
  } catch {
    return;
  }
  if (Array.isArray(sessions)) {
    shell_state.pending_review_count = sessions.filter((session) => session?.review_status === 'PENDING').length;
  }
}

export type LoadedWorkspaceData = { punches: Row[]; employees: Row[] };

// The shifts planned over the punches' dates. Shifts that cannot be read give
// none: the count then pairs by the business day alone, as it would for a
// workspace without a plan, rather than showing no count.
async function planned_shifts({ punches, employees }: LoadedWorkspaceData): Promise<typeof punch_cache.schedule> {
  const range = punches.length > 0 ? schedule_range('', '', punches as PunchRecord[], new Date()) : null;
  if (range === null) return new Map();
  try {
    return await planned_shifts_over(range, employees);
  } catch {
    return new Map();
  }
}

// The global search finds what the last load read.
export function rebuild_search_indexes({ punches, employees }: LoadedWorkspaceData): void {
  build_attendance_search_index(punches, employee_names(employees));
  build_employee_search_index(employees);
}

// Resolves with what was read, or null when a read failed; a failure leaves
// the held punches and counts as they were. `read` is called once the reads
// have been answered, before the counting that follows them.
export async function load_workspace_data(read: () => void = () => {}): Promise<LoadedWorkspaceData | null> {
  let loaded: LoadedWorkspaceData;
  try {
    forget_planned_shifts();
    const staff = list_employees();
    plan_ahead({ from: '', to: '' }, punch_date_bounds(), staff);
    const [punches, employees, decided] = await Promise.all([list_live_punch_keys(), staff, list_decided_sessions()]);
    loaded = { punches, employees };
    punch_cache.decided = decided;
  } catch {
    return null;
  } finally {
    read();
  }
  punch_cache.punches = loaded.punches;
  shell_state.has_data = loaded.punches.length > 0;
  rebuild_search_indexes(loaded);
  punch_cache.employees = loaded.employees;
  await recount_with_plan();
  await recount_pending_reviews();
  return loaded;
}
