// The checks and conversions every write of an employee to a terminal goes
// through: the sync pass's push and the register page's own pushes.
import type { UserRecord } from '../statements/terminal/shapes';
import type { PushFields } from './fingerprint';
import { name_kept_by_terminal, short_record_name_bytes, terminal_keeps_name, utf8_length } from './terminal_name';

// The employee fields a terminal holds, and those that decide the sync.
export type PushEmployee = PushFields & {
  uid: number;
  source?: string | null;
  needs_push?: number | null;
  deleted_at?: string | null;
};

export type PushSkip<E> = { user: E; reason: string };

// The terminal's user number is an unsigned 32-bit number.
const largest_user_number = 4294967295n;

export function check_push_user_id(employee: PushEmployee | null | undefined): string | null {
  if (!employee) return 'users.push.non_numeric_id';
  const number = String(employee.user_id ?? '').trim();
  if (!/^[0-9]+$/.test(number)) return 'users.push.non_numeric_id';
  if (BigInt(number) > largest_user_number) return 'users.push.id_too_large';
  return null;
}

// The terminal keeps the number and reads it back without its leading zeros.
export function has_leading_zero_id(employee: PushEmployee): boolean {
  const number = String(employee.user_id ?? '').trim();
  return number.length > 1 && number.startsWith('0');
}

export function name_too_long_for_terminal(name: string | null | undefined): boolean {
  return utf8_length(String(name ?? '').trim()) > short_record_name_bytes;
}

// A terminal user without a name is shown in the register as "NN-" and its
// number (or slot). The stand-in is the program's, not the person's: on a
// terminal that person has no name until the owner gives one.
const blank_name_stand_in = /^NN-[0-9]+$/;

export function name_on_terminal(name: string | null | undefined): string {
  const text = String(name ?? '');
  return blank_name_stand_in.test(text.trim()) ? '' : text;
}

// `width`: the terminal's user record width, when known; the name is then
// the one the terminal will keep.
export function to_terminal_user_record(employee: PushEmployee, width: number | null = null): UserRecord {
  return {
    uid: employee.uid,
    user_id: String(employee.user_id ?? '').trim(),
    name: name_kept_by_terminal(name_on_terminal(employee.name), width),
    privilege: Number(employee.privilege ?? 0),
    password: String(employee.password ?? ''),
    group_id: String(employee.group_id ?? ''),
    card: Number(employee.card ?? 0),
  };
}

function text(value: string | null | undefined): string {
  return String(value ?? '');
}

// Whether a terminal user holds what the employee would be written as on a
// terminal with user records of `width` bytes: a name the terminal cut to its
// field is the employee's name, and a blank name's stand-in is a blank name.
export function same_terminal_user_fields(employee: PushFields, user: UserRecord, width: number | null): boolean {
  return (
    text(employee.user_id).trim() === text(user.user_id).trim() &&
    terminal_keeps_name(name_on_terminal(employee.name), name_on_terminal(user.name), width) &&
    Number(employee.privilege ?? 0) === Number(user.privilege ?? 0) &&
    text(employee.password) === text(user.password) &&
    text(employee.group_id) === text(user.group_id) &&
    Number(employee.card ?? 0) === Number(user.card ?? 0)
  );
}

export function split_pushable_users<E extends PushEmployee>(employees: E[]): { pushable: E[]; skipped: PushSkip<E>[] } {
  const pushable: E[] = [];
  const skipped: PushSkip<E>[] = [];
  for (const user of employees) {
    if (user.deleted_at != null) {
      skipped.push({ user, reason: 'users.push.skipped_deleted' });
      continue;
    }
    const reason = check_push_user_id(user);
    if (reason !== null) skipped.push({ user, reason });
    else pushable.push(user);
  }
  return { pushable, skipped };
}

// Employees whose own uid the terminal already uses for somebody else.
export function find_terminal_uid_collisions<E extends PushEmployee>(
  employees: E[],
  terminal_users: UserRecord[],
): { user: E; occupant: UserRecord }[] {
  const by_slot = new Map(terminal_users.map((occupant) => [occupant.uid, occupant]));
  const collisions: { user: E; occupant: UserRecord }[] = [];
  for (const user of employees) {
    const occupant = by_slot.get(user.uid);
    if (occupant && String(occupant.user_id ?? '').trim() !== String(user.user_id ?? '').trim()) {
      collisions.push({ user, occupant });
    }
  }
  return collisions;
}

// A terminal keeps users without a name; the register needs one to show.
export function normalise_terminal_user_names(users: UserRecord[]): UserRecord[] {
  return users.map((user) => {
    const name = String(user.name ?? '').trim();
    if (name !== '') return { ...user, name };
    const number = String(user.user_id ?? '').trim();
    return { ...user, name: `NN-${number !== '' ? number : user.uid}` };
  });
}
