CREATE TABLE IF NOT EXISTS device_profiles (
  serial TEXT PRIMARY KEY,
  platform TEXT NOT NULL DEFAULT '',
  firmware TEXT NOT NULL DEFAULT '',
  free_sizes_shape TEXT NOT NULL DEFAULT 'unknown',
  sizes_truncate_after_prepare INTEGER NOT NULL DEFAULT 0,
  user_rec_width INTEGER NOT NULL DEFAULT 0,
  user_rec_confidence TEXT NOT NULL DEFAULT 'low',
  att_rec_width INTEGER NOT NULL DEFAULT 0,
  att_rec_confidence TEXT NOT NULL DEFAULT 'low',
  confidence TEXT NOT NULL DEFAULT 'low',
  probed_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_device_profiles_model ON device_profiles (platform, firmware);
