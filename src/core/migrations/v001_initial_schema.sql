CREATE TABLE IF NOT EXISTS attendance (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  timestamp TEXT NOT NULL,
  user_id TEXT NOT NULL,
  status INTEGER NOT NULL,
  punch_label TEXT NOT NULL,
  synced_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS users (
  uid INTEGER PRIMARY KEY,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  privilege INTEGER NOT NULL DEFAULT 0,
  password TEXT NOT NULL DEFAULT '',
  group_id TEXT NOT NULL DEFAULT '',
  card INTEGER NOT NULL DEFAULT 0,
  synced_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS device_info (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  serial TEXT,
  firmware TEXT,
  platform TEXT,
  device_name TEXT,
  mac TEXT,
  ip TEXT,
  port INTEGER,
  synced_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS sync_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  event TEXT NOT NULL,
  details TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
