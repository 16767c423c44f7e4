// What one terminal needs written or deleted so that it holds the register:
// decided from data already read, so it can be checked without a terminal.
import type { DeviceUserMapping, UserRecord, UserSyncState } from '../statements/terminal/shapes';
import { user_push_fingerprint } from './fingerprint';
import { check_push_user_id, has_leading_zero_id, same_terminal_user_fields, type PushEmployee, type PushSkip } from './push_checks';

// 'record': the slot already holds what a write would leave there, but no
// write of these fields was recorded (a first sync): the push state is
// recorded as written and nothing is sent.
export type PushAction = 'push' | 'skip' | 'record' | 'delete';
export type PushItem<E> = { user: E; slot: number; action: PushAction; desired_hash: string };
export type PushPlan<E> = { items: PushItem<E>[]; skipped: PushSkip<E>[] };

const first_slot = 1;
const last_slot = 65535;
// Only the long user record keeps the number as text; the others keep it as a
// number and lose its leading zeros.
const text_number_width = 72;

function trimmed(text: string | null | undefined): string {
  return String(text ?? '').trim();
}

// `employees` in name order, deleted ones included: free slots are handed out
// in that order. `user_record_width` is the width learned for this terminal.
export function plan_user_push<E extends PushEmployee>(
  employees: E[],
  terminal_users: UserRecord[],
  mappings: DeviceUserMapping[],
  push_states: UserSyncState[],
  user_record_width: number | null = null,
): PushPlan<E> {
  const by_slot = new Map(terminal_users.map((user) => [user.uid, user]));
  const mapping_of = new Map<number, DeviceUserMapping>();
  const review_numbers = new Set<string>();
  for (const mapping of mappings) {
    if (mapping.canonical_uid !== null) mapping_of.set(mapping.canonical_uid, mapping);
    if (mapping.status === 'needs_review') review_numbers.add(mapping.device_user_id);
  }
  const state_of = new Map(push_states.map((state) => [state.canonical_uid, state]));
  const occupied = new Set(by_slot.keys());
  let lowest_maybe_free = first_slot;
  const take_free_slot = (own: number): number | null => {
    if (own >= first_slot && own <= last_slot && !occupied.has(own)) return own;
    while (lowest_maybe_free <= last_slot && occupied.has(lowest_maybe_free)) lowest_maybe_free += 1;
    return lowest_maybe_free <= last_slot ? lowest_maybe_free : null;
  };
  const numbers_lose_zeros = user_record_width !== text_number_width;

  const items: PushItem<E>[] = [];
  const skipped: PushSkip<E>[] = [];
  for (const user of employees) {
    const mapping = mapping_of.get(user.uid);
    const state = state_of.get(user.uid);
    const occupant = mapping ? by_slot.get(mapping.device_uid) : undefined;
    const desired_hash = user_push_fingerprint(user);
    const number = trimmed(user.user_id);

    if (user.deleted_at != null) {
      if (mapping && occupant) items.push({ user, slot: mapping.device_uid, action: 'delete', desired_hash });
      continue;
    }
    if (mapping ? mapping.status === 'needs_review' : review_numbers.has(number)) {
      skipped.push({ user, reason: 'users.push.identity_review' });
      continue;
    }
    let reason = check_push_user_id(user);
    if (reason === null && numbers_lose_zeros && has_leading_zero_id(user)) reason = 'users.push.leading_zero_skipped';
    if (reason !== null) {
      if (!(occupant && trimmed(occupant.user_id) === number)) skipped.push({ user, reason });
      continue;
    }
    // The slot holds what a write would leave there (a long name cut to the
    // terminal's field included): writing it again would change nothing.
    if (occupant && trimmed(occupant.user_id) === number && same_terminal_user_fields(user, occupant, user_record_width)) {
      const action = state?.last_pushed_hash === desired_hash ? 'skip' : 'record';
      items.push({ user, slot: occupant.uid, action, desired_hash });
      continue;
    }
    let slot: number;
    if (mapping) {
      if (occupant && trimmed(occupant.user_id) !== number) {
        skipped.push({ user, reason: 'users.push.uid_collision_device' });
        continue;
      }
      slot = mapping.device_uid;
    } else {
      const free = take_free_slot(user.uid);
      if (free === null) {
        skipped.push({ user, reason: 'users.push.no_free_uid' });
        continue;
      }
      slot = free;
      occupied.add(free);
    }
    items.push({ user, slot, action: 'push', desired_hash });
  }
  return { items, skipped };
}
