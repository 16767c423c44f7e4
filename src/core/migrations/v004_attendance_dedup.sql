ALTER TABLE attendance ADD COLUMN punch INTEGER NOT NULL DEFAULT 0;

UPDATE attendance SET punch = CASE
  WHEN punch_label = 'check-in' THEN 0
  WHEN punch_label = 'check-out' THEN 1
  WHEN punch_label = 'break-out' THEN 2
  WHEN punch_label = 'break-in' THEN 3
  WHEN punch_label = 'overtime-in' THEN 4
  WHEN punch_label = 'overtime-out' THEN 5
  WHEN punch_label LIKE '%in%' THEN 0
  WHEN punch_label LIKE '%out%' THEN 1
  ELSE 0
END;

DELETE FROM attendance
WHERE id NOT IN (SELECT MIN(id) FROM attendance GROUP BY timestamp, user_id, punch);

CREATE UNIQUE INDEX IF NOT EXISTS idx_attendance_dedup ON attendance (timestamp, user_id, punch);
