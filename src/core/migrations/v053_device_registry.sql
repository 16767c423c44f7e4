ALTER TABLE attendance ADD COLUMN source_user_id TEXT;
UPDATE attendance SET source_user_id = user_id WHERE source_user_id IS NULL;

DROP INDEX IF EXISTS idx_attendance_source_identity;
CREATE UNIQUE INDEX idx_attendance_source_identity
ON attendance (source_timestamp, COALESCE(source_user_id, user_id), punch, device_serial)
WHERE source_timestamp IS NOT NULL;

CREATE TABLE IF NOT EXISTS managed_devices (
  serial TEXT PRIMARY KEY,
  device_name TEXT NOT NULL DEFAULT '',
  firmware TEXT NOT NULL DEFAULT '',
  platform TEXT NOT NULL DEFAULT '',
  mac TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT '',
  port INTEGER NOT NULL DEFAULT 4370,
  password INTEGER NOT NULL DEFAULT 0,
  location TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  sync_attendance INTEGER NOT NULL DEFAULT 1,
  sync_users INTEGER NOT NULL DEFAULT 1,
  last_seen_at TEXT,
  last_attendance_sync_at TEXT,
  last_users_sync_at TEXT,
  last_sync_status TEXT NOT NULL DEFAULT 'never',
  last_sync_error TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_managed_devices_enabled ON managed_devices (enabled);

CREATE TABLE IF NOT EXISTS device_user_mappings (
  device_serial TEXT NOT NULL REFERENCES managed_devices(serial) ON DELETE CASCADE,
  device_uid INTEGER NOT NULL,
  device_user_id TEXT NOT NULL,
  canonical_uid INTEGER REFERENCES users(uid) ON UPDATE CASCADE,
  status TEXT NOT NULL DEFAULT 'linked' CHECK (status IN ('linked','needs_review','unlinked','retired')),
  match_method TEXT NOT NULL DEFAULT 'exact_user_id',
  first_seen_at TEXT NOT NULL DEFAULT (datetime('now')),
  last_seen_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (device_serial, device_uid)
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_device_user_mappings_source_id
ON device_user_mappings (device_serial, device_user_id) WHERE device_user_id <> '';
CREATE INDEX IF NOT EXISTS idx_device_user_mappings_canonical ON device_user_mappings (canonical_uid);

CREATE TABLE IF NOT EXISTS device_user_sync_state (
  device_serial TEXT NOT NULL REFERENCES managed_devices(serial) ON DELETE CASCADE,
  canonical_uid INTEGER NOT NULL REFERENCES users(uid) ON DELETE CASCADE ON UPDATE CASCADE,
  device_uid INTEGER NOT NULL,
  last_pushed_hash TEXT NOT NULL DEFAULT '',
  last_pushed_at TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  last_error TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (device_serial, canonical_uid)
);
CREATE INDEX IF NOT EXISTS idx_device_user_sync_state_device ON device_user_sync_state (device_serial);

CREATE TABLE IF NOT EXISTS device_sync_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_serial TEXT NOT NULL REFERENCES managed_devices(serial) ON DELETE CASCADE,
  started_at TEXT NOT NULL DEFAULT (datetime('now')),
  finished_at TEXT,
  status TEXT NOT NULL DEFAULT 'running',
  attendance_pulled INTEGER NOT NULL DEFAULT 0,
  users_pulled INTEGER NOT NULL DEFAULT 0,
  users_pushed INTEGER NOT NULL DEFAULT 0,
  users_deleted INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS idx_device_sync_runs_device_started ON device_sync_runs (device_serial, started_at DESC);

-- Each terminal's latest identity reading seeds its registry row.
INSERT OR IGNORE INTO managed_devices
  (serial, device_name, firmware, platform, mac, ip, port, last_seen_at, last_sync_status)
SELECT d.serial, COALESCE(d.device_name, ''), COALESCE(d.firmware, ''), COALESCE(d.platform, ''),
  COALESCE(d.mac, ''), COALESCE(d.ip, ''), COALESCE(d.port, 4370), d.synced_at, 'never'
FROM device_info d
WHERE d.serial IS NOT NULL AND d.serial <> ''
  AND d.id = (SELECT MAX(e.id) FROM device_info e WHERE e.serial = d.serial);
