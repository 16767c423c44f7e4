-- When a shift's timing (its times, break, grace or rounding) last changed,
-- to the millisecond: a day calculated before then may come out otherwise.
ALTER TABLE shift_defs ADD COLUMN timing_changed_at TEXT;

-- Each recalculation's range and the punches it had read when it began, so
-- that a day it calculated counts as calculated even where it rewrote no row.
CREATE TABLE IF NOT EXISTS attendance_calculation_runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT,
  from_date TEXT NOT NULL,
  to_date TEXT NOT NULL,
  punches_through INTEGER NOT NULL,
  started_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_calculation_runs_dates ON attendance_calculation_runs (from_date, to_date);
