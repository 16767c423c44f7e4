ALTER TABLE users ADD COLUMN expected_schedule_enabled INTEGER NOT NULL DEFAULT 0;
CREATE TABLE IF NOT EXISTS employee_schedule_migration (
  id INTEGER PRIMARY KEY CHECK (id = 1)
);
