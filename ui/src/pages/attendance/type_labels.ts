// "Clock In" or "Clock Out" as the page reads a punch: the last punch of a
// session closes it, whatever code the terminal sent. A session still waiting
// for its check-out holds only its check-in, as the sessions view shows it.
import type { InterfaceSession, PunchRecord } from '../../lib/pairing';

export type PunchType = 'in' | 'out';

export function punch_types(sessions: readonly InterfaceSession[]): Map<number, PunchType> {
  const types = new Map<number, PunchType>();
  for (const session of sessions) {
    const records = session.records;
    const only = records.length === 1 ? records[0] : null;
    if (only && only.source === 'manual' && (only.punch === 0 || only.punch === 1)) {
      types.set(only.id, only.punch === 1 ? 'out' : 'in');
      continue;
    }
    const closed = session.checkOut !== null;
    records.forEach((record, index) => types.set(record.id, closed && index === records.length - 1 ? 'out' : 'in'));
  }
  return types;
}

export function punch_type_of(record: PunchRecord, types: ReadonlyMap<number, PunchType>): PunchType {
  return types.get(record.id) ?? 'in';
}
