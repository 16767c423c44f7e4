// Which record widths to ask a terminal for: a trusted stored profile, a
// recent one or one of the same model spares the probe, which reads the
// terminal's whole user and punch buffers.
import { probe_device } from '../commands/terminal';
import {
  find_model_profile,
  learn_user_record_width,
  load_device_profile,
  store_device_profile,
  type DeviceInfo,
} from '../statements';
import { apply_profile, layout_memory, set_learned_user_width, set_unsupported_commands } from './layout_memory.svelte';
import { terminal_state } from '../shell/terminal_state.svelte';

export const profile_fresh_ms = 86_400_000;

// The database writes probed_at as UTC text without a zone marker.
export function probed_at_time(text: string): number {
  const match = /^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?)$/.exec(text.trim());
  return match ? Date.parse(`${match[1]}T${match[2]}Z`) : Number.NaN;
}

async function stored_choice(info: DeviceInfo, now: number): Promise<boolean> {
  const stored = await load_device_profile(info.serial);
  if (stored && stored.confidence === 'high') {
    apply_profile(stored);
    return true;
  }
  if (stored && now - probed_at_time(stored.probed_at) < profile_fresh_ms) {
    apply_profile(stored);
    return true;
  }
  const model = await find_model_profile(info.platform, info.firmware);
  if (model) {
    const copy = { ...model, serial: info.serial };
    await store_device_profile(copy);
    apply_profile(copy);
    return true;
  }
  return false;
}

// A probe that is not quiet holds the busy flag, but only when nobody else
// does: clearing a flag another job set would let a connect land between
// that job's commands.
async function probe_and_store(info: DeviceInfo, quiet: boolean): Promise<void> {
  const holds_flag = !quiet && !terminal_state.sync_busy;
  if (holds_flag) terminal_state.sync_busy = true;
  let report;
  try {
    report = await probe_device();
  } finally {
    if (holds_flag) terminal_state.sync_busy = false;
  }
  await store_device_profile(report);
  const stored = await load_device_profile(info.serial);
  layout_memory.widths = {
    attRecWidth: report.att_rec_confidence === 'high' ? report.att_rec_width : null,
    userRecWidth: report.user_rec_confidence === 'high' ? report.user_rec_width : null,
  };
  set_unsupported_commands(stored?.unsupported_commands ?? []);
}

// Never fails: a choice that cannot be made keeps the widths and the refused
// commands as they were.
export async function choose_terminal_profile(info: DeviceInfo, force = false, quiet = false): Promise<void> {
  layout_memory.last_profiled = info;
  try {
    if (!force && (await stored_choice(info, Date.now()))) return;
    await probe_and_store(info, quiet);
  } catch {
    // The widths stay as they were; the backend finds its own when they are null.
  }
}

export async function remember_user_record_width(serial: string, width: number): Promise<void> {
  await learn_user_record_width(serial, width);
  set_learned_user_width(width);
}

export async function reprobe_current_terminal(): Promise<void> {
  const info = layout_memory.last_profiled;
  if (info) await choose_terminal_profile(info, true);
}

export async function refresh_unsupported_commands(serial: string): Promise<void> {
  if (serial === '') return;
  try {
    const stored = await load_device_profile(serial);
    set_unsupported_commands(stored?.unsupported_commands ?? []);
  } catch {
    // The set stays as it was.
  }
}
