// The two-way user sync of the connected terminal: its users are merged into
// the register, then the register's changes are written to it. A failed
// write or delete is recorded and skipped; everything before it stays.
import { device_delete_user, device_write_user, get_users } from '../commands/terminal';
import { backend_error_text } from '../errors';
import {
  list_user_sync_states,
  record_terminal_write,
  record_user_push_result,
  record_users_held,
} from '../statements/terminal/push_state';
import { layout_memory } from './layout_memory.svelte';
import { remember_user_record_width } from './profile';
import { normalise_terminal_user_names, to_terminal_user_record, type PushEmployee, type PushSkip } from './push_checks';
import { plan_user_push, type PushItem } from './push_plan';
import { merge_mapped_terminal_users, read_terminal_register } from './user_merge';
import type { TerminalUserSyncResult } from './user_sync_slot';

export async function sync_terminal_users(serial: string): Promise<TerminalUserSyncResult> {
  let width = layout_memory.widths.userRecWidth;
  // The stored side is read while the terminal answers: a pass over a
  // register that already matches costs little more than the terminal's read.
  const [read_users, register, states] = await Promise.all([
    get_users(width),
    read_terminal_register(serial),
    list_user_sync_states(serial),
  ]);
  const terminal_users = normalise_terminal_user_names(read_users);
  const merged = await merge_mapped_terminal_users(serial, terminal_users, register, width);
  const plan = plan_user_push(merged.employees, terminal_users, merged.mappings, states, width);

  // A slot that already holds the employee is recorded, never written: the
  // first sync of a terminal sends none of the users it was just read from.
  const held = plan.items.filter((item) => item.action === 'record');
  await record_users_held(
    serial,
    held.map(({ user, slot, desired_hash }) => ({ canonical_uid: user.uid, device_uid: slot, last_pushed_hash: desired_hash })),
  );

  let pushed = 0;
  let deleted = 0;
  const failed: PushSkip<PushEmployee>[] = [];
  const apply = async (item: PushItem<PushEmployee>) => {
    const { user, slot, desired_hash } = item;
    if (item.action === 'delete') {
      await device_delete_user(slot);
      await record_user_push_result(serial, user.uid, slot, desired_hash, 'deleted');
      deleted += 1;
      return;
    }
    const written = await device_write_user({ ...to_terminal_user_record(user, width), uid: slot }, width);
    if (written.width !== width) {
      width = written.width;
      await remember_user_record_width(written.serial, written.width);
    }
    // The number as the terminal holds it: the form the next merge compares.
    await record_terminal_write(serial, slot, String(user.user_id ?? '').trim(), user.uid, desired_hash);
    pushed += 1;
  };
  for (const item of plan.items) {
    if (item.action === 'skip' || item.action === 'record') continue;
    try {
      await apply(item);
    } catch (error) {
      // The failure is already counted as a skip; a failure to record it
      // leaves the previous state, which the next pass writes again anyway.
      await record_user_push_result(serial, item.user.uid, item.slot, '', 'failed', backend_error_text(error)).catch(
        () => undefined,
      );
      failed.push({ user: item.user, reason: 'users.push.device_failed' });
    }
  }

  return {
    pulled: terminal_users.length,
    pushed,
    deleted,
    skipped: [...plan.skipped, ...failed],
    needsReview: merged.needsReview,
    created: merged.created,
  };
}
