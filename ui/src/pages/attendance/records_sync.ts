// The records page's Sync. With the shell's sync of all terminals it runs
// that; without one it reads the connected terminal's punch log itself,
// through the same pull the automatic sync uses, and recalculates the dates
// the read punches span.
import { run_recalculation } from '../../lib/commands';
import { calendar_date_text } from '../../lib/i18n/dates';
import { add_days } from '../../lib/pairing/timestamps';
import { longest_span_days } from '../../lib/pairing/schedule_map';
import { set_sync_busy } from '../../lib/terminal';
import { pull_connected_punches } from '../../lib/terminal/autosync_timer';

// The dates the punches span; the last 732 days when there are none.
export function pulled_range(punches: { timestamp: unknown }[], today: Date): { from: string; to: string } {
  const dates = punches.map((punch) => String(punch.timestamp).slice(0, 10)).sort();
  if (dates.length > 0) return { from: dates[0], to: dates[dates.length - 1] };
  const to = calendar_date_text(today);
  return { from: add_days(to, -longest_span_days) ?? to, to };
}

// Reads (two tries), stores and recalculates; returns the number of new punches.
export async function sync_connected_terminal(): Promise<number> {
  set_sync_busy(true);
  try {
    const { punches, new_rows } = await pull_connected_punches(2);
    const range = pulled_range(punches, new Date());
    await run_recalculation({ fromDate: range.from, toDate: range.to, userId: null });
    return new_rows;
  } finally {
    set_sync_busy(false);
  }
}
