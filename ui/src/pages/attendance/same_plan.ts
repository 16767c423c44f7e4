// Whether two shift plans hold the same shifts for the same days.
import type { ScheduleEntry } from '../../lib/pairing';

function same_entry(a: ScheduleEntry, b: ScheduleEntry): boolean {
  if (a === b) return true;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && Object.is(a[key], b[key]));
}

export function same_plan(a: ReadonlyMap<string, ScheduleEntry>, b: ReadonlyMap<string, ScheduleEntry>): boolean {
  if (a === b) return true;
  if (a.size !== b.size) return false;
  for (const [day, entry] of a) {
    const other = b.get(day);
    if (other === undefined || !same_entry(entry, other)) return false;
  }
  return true;
}
