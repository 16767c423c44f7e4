CREATE TABLE IF NOT EXISTS shift_defs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  start_time TEXT NOT NULL,
  end_time TEXT NOT NULL,
  color TEXT NOT NULL DEFAULT 'primary',
  target INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT OR IGNORE INTO shift_defs (id, name, start_time, end_time, color, target, sort_order) VALUES
  (1, 'Morning', '08:00', '16:00', 'success', 3, 1),
  (2, 'Evening', '16:00', '00:00', 'info', 2, 2),
  (3, 'Night', '22:00', '06:00', 'warning', 2, 3),
  (4, 'On-call', '08:00', '20:00', 'danger', 1, 4);

CREATE TABLE shift_templates_v21 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  day_of_week INTEGER NOT NULL CHECK (day_of_week BETWEEN 0 AND 6),
  shift_id INTEGER,
  name TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  start_time TEXT NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  effective_from TEXT NOT NULL,
  effective_to TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO shift_templates_v21
  (id, user_id, day_of_week, shift_id, name, color, start_time, end_time,
   effective_from, effective_to, created_at, updated_at)
SELECT id, user_id, day_of_week,
  CASE shift_type WHEN 'morning' THEN 1 WHEN 'evening' THEN 2 WHEN 'night' THEN 3 WHEN 'on_call' THEN 4 END,
  '', '', start_time, end_time, effective_from, effective_to, created_at, updated_at
FROM shift_templates;
DROP TABLE shift_templates;
ALTER TABLE shift_templates_v21 RENAME TO shift_templates;
CREATE UNIQUE INDEX IF NOT EXISTS idx_shift_templates_user_day ON shift_templates (user_id, day_of_week);

CREATE TABLE shift_assignments_v21 (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  date TEXT NOT NULL,
  shift_id INTEGER,
  name TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  start_time TEXT NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'scheduled' CHECK (status IN ('scheduled','confirmed','cancelled','pending')),
  note TEXT NOT NULL DEFAULT '',
  created_by TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO shift_assignments_v21
  (id, user_id, date, shift_id, name, color, start_time, end_time,
   status, note, created_by, created_at, updated_at)
SELECT id, user_id, date,
  CASE shift_type WHEN 'morning' THEN 1 WHEN 'evening' THEN 2 WHEN 'night' THEN 3 WHEN 'on_call' THEN 4 END,
  '', '', '', '', status, note, created_by, created_at, updated_at
FROM shift_assignments;
DROP TABLE shift_assignments;
ALTER TABLE shift_assignments_v21 RENAME TO shift_assignments;
CREATE UNIQUE INDEX IF NOT EXISTS idx_shift_assignments_user_date ON shift_assignments (user_id, date);
