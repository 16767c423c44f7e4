// The shapes the terminal statements read and give back: what the terminal
// commands answer (identity, probe report, punches, users) and the rows of
// the terminal link's tables.

export type DeviceInfo = { serial: string; firmware: string; platform: string; device_name: string; mac: string };

export type Confidence = 'high' | 'low';

export type ProbeReport = {
  serial: string;
  platform: string;
  firmware: string;
  free_sizes_shape: string;
  sizes_truncate_after_prepare: boolean;
  user_rec_width: number;
  user_rec_confidence: string;
  att_rec_width: number;
  att_rec_confidence: string;
  confidence: string;
  users_sample_hex?: string;
  att_sample_hex?: string;
};

// A profile as read back: the report's fields without its two samples, the
// confidences reduced to their two values, and what the backend learned the
// terminal refuses.
export type StoredProfile = Omit<
  ProbeReport,
  'user_rec_confidence' | 'att_rec_confidence' | 'confidence' | 'users_sample_hex' | 'att_sample_hex'
> & {
  user_rec_confidence: Confidence;
  att_rec_confidence: Confidence;
  confidence: Confidence;
  probed_at: string;
  unsupported_commands: string[];
};

export type AttendanceRecord = {
  timestamp: string;
  user_id: string;
  status: number;
  punch: number;
  punch_label: string;
  device_serial: string;
  source_user_id?: string | null;
};

export type UserRecord = {
  uid: number;
  user_id: string;
  name: string;
  privilege: number;
  password: string;
  group_id: string;
  card: number;
};

export type SyncStatus = 'never' | 'running' | 'success' | 'partial' | 'failed';

export type ManagedDevice = {
  serial: string;
  device_name: string;
  firmware: string;
  platform: string;
  mac: string;
  ip: string;
  port: number;
  password: number;
  location: string;
  enabled: number;
  sync_attendance: number;
  sync_users: number;
  last_seen_at: string | null;
  last_attendance_sync_at: string | null;
  last_users_sync_at: string | null;
  last_sync_status: SyncStatus;
  last_sync_error: string;
  created_at: string;
  updated_at: string;
};

export type ManagedDeviceOptions = {
  location?: string;
  enabled?: boolean;
  sync_attendance?: boolean;
  sync_users?: boolean;
};

export type TerminalIdentity = {
  id: number;
  serial: string | null;
  firmware: string | null;
  platform: string | null;
  device_name: string | null;
  mac: string | null;
  ip: string | null;
  port: number | null;
  synced_at: string;
};

export type MappingStatus = 'linked' | 'needs_review' | 'unlinked' | 'retired';

export type DeviceUserMapping = {
  device_serial: string;
  device_uid: number;
  device_user_id: string;
  canonical_uid: number | null;
  status: MappingStatus;
  match_method: string;
  first_seen_at: string;
  last_seen_at: string;
  canonical_user_id: string | null;
};

export type UserSyncState = {
  device_serial: string;
  canonical_uid: number;
  device_uid: number;
  last_pushed_hash: string;
  last_pushed_at: string | null;
  status: string;
  last_error: string;
  updated_at: string;
};

export type SettledPushEntry = { canonical_uid: number; desired_hash: string };

// new_rows: punches written by this call. finalized_not_stored: punches dated
// inside a finalized payroll period, left out because the database would
// refuse them, that are not already stored under their source identity.
export type AttendanceBatchResult = { new_rows: number; finalized_not_stored: number };
// Of a terminal's mapped punches, also: refiled: rows a USB import stored
// under the terminal's number, now under their employee. finalized_kept:
// such rows of finalized payroll periods, left under the terminal's number.
export type MappedAttendanceResult = AttendanceBatchResult & { refiled: number; finalized_kept: number };
