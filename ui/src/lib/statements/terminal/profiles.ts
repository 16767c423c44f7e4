// Learned record layouts of each terminal, read back in one fixed form.
import { open_ui_database } from '../../database';
import type { Confidence, ProbeReport, StoredProfile } from './shapes';

const confidence_of = (value: unknown): Confidence => (value === 'high' ? 'high' : 'low');

function read_stored_profile(row: Record<string, unknown>): StoredProfile {
  return {
    serial: String(row.serial ?? ''),
    platform: String(row.platform ?? ''),
    firmware: String(row.firmware ?? ''),
    free_sizes_shape: String(row.free_sizes_shape ?? ''),
    sizes_truncate_after_prepare: Number(row.sizes_truncate_after_prepare) === 1,
    user_rec_width: Number(row.user_rec_width ?? 0),
    user_rec_confidence: confidence_of(row.user_rec_confidence),
    att_rec_width: Number(row.att_rec_width ?? 0),
    att_rec_confidence: confidence_of(row.att_rec_confidence),
    confidence: confidence_of(row.confidence),
    probed_at: String(row.probed_at ?? ''),
    unsupported_commands: String(row.unsupported_commands ?? '')
      .split(',')
      .map((name) => name.trim())
      .filter((name) => name !== ''),
  };
}

export async function load_device_profile(serial: string): Promise<StoredProfile | null> {
  const db = await open_ui_database();
  const rows = await db.select<Record<string, unknown>>('SELECT * FROM device_profiles WHERE serial = $1', [serial]);
  return rows.length > 0 ? read_stored_profile(rows[0]) : null;
}

export async function find_model_profile(
  platform: string | null | undefined,
  firmware: string,
): Promise<StoredProfile | null> {
  if (!platform) return null;
  const db = await open_ui_database();
  const rows = await db.select<Record<string, unknown>>(
    "SELECT * FROM device_profiles WHERE platform = $1 AND firmware = $2 AND confidence = 'high' " +
      'ORDER BY probed_at DESC LIMIT 1',
    [platform, firmware],
  );
  return rows.length > 0 ? read_stored_profile(rows[0]) : null;
}

// The capability memory of the backend owns unsupported_commands; a new probe
// must not forget what the terminal refused.
export async function store_device_profile(report: ProbeReport): Promise<void> {
  const db = await open_ui_database();
  await db.execute(
    'INSERT INTO device_profiles (serial, platform, firmware, free_sizes_shape, sizes_truncate_after_prepare, ' +
      'user_rec_width, user_rec_confidence, att_rec_width, att_rec_confidence, confidence, probed_at) ' +
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, datetime('now')) " +
      'ON CONFLICT(serial) DO UPDATE SET platform = excluded.platform, firmware = excluded.firmware, ' +
      'free_sizes_shape = excluded.free_sizes_shape, ' +
      'sizes_truncate_after_prepare = excluded.sizes_truncate_after_prepare, ' +
      'user_rec_width = excluded.user_rec_width, user_rec_confidence = excluded.user_rec_confidence, ' +
      'att_rec_width = excluded.att_rec_width, att_rec_confidence = excluded.att_rec_confidence, ' +
      "confidence = excluded.confidence, probed_at = datetime('now')",
    [
      report.serial,
      report.platform,
      report.firmware,
      report.free_sizes_shape,
      report.sizes_truncate_after_prepare ? 1 : 0,
      report.user_rec_width,
      report.user_rec_confidence,
      report.att_rec_width,
      report.att_rec_confidence,
      report.confidence,
    ],
  );
}

export async function learn_user_record_width(serial: string, width: number | null | undefined): Promise<void> {
  if (!serial || !width) return;
  const db = await open_ui_database();
  await db.execute(
    "UPDATE device_profiles SET user_rec_width = $1, user_rec_confidence = 'high', confidence = 'high' WHERE serial = $2",
    [width, serial],
  );
}

// The user record widths known for the enabled terminals that sync users:
// each keeps as much of a name as its record holds.
export async function list_user_sync_record_widths(): Promise<number[]> {
  const db = await open_ui_database();
  const rows = await db.select<{ user_rec_width: unknown }>(
    'SELECT p.user_rec_width FROM managed_devices m JOIN device_profiles p ON p.serial = m.serial ' +
      "WHERE m.enabled = 1 AND m.sync_users = 1 AND p.user_rec_confidence = 'high'",
  );
  return rows.map((row) => Number(row.user_rec_width));
}
