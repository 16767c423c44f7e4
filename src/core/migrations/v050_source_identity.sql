ALTER TABLE attendance ADD COLUMN source_timestamp TEXT;
UPDATE attendance SET source_timestamp = timestamp
WHERE source_timestamp IS NULL AND source <> 'manual';

-- A re-imported duplicate: a live terminal punch that an older, soft-deleted
-- punch with the same four values already stood for. Punches of finalized
-- payroll periods are left alone.
CREATE TEMP TABLE reimported_punches AS
SELECT a.id AS id FROM attendance a
WHERE a.deleted_at IS NULL
  AND a.source <> 'manual'
  AND EXISTS (
    SELECT 1 FROM attendance o
    WHERE o.id < a.id AND o.deleted_at IS NOT NULL
      AND o.timestamp = a.timestamp AND o.user_id = a.user_id
      AND o.punch = a.punch AND o.device_serial = a.device_serial)
  AND NOT EXISTS (
    SELECT 1 FROM payroll_periods p
    WHERE p.status = 'finalized'
      AND date(replace(a.timestamp, 'T', ' ')) BETWEEN p.start_date AND p.end_date);

UPDATE attendance_sessions
SET review_status = 'NONE', needs_admin_review = 0, reviewed_by = NULL, reviewed_at = NULL, admin_notes = NULL
WHERE punch_in_id IN (SELECT id FROM reimported_punches)
   OR punch_out_id IN (SELECT id FROM reimported_punches);
UPDATE attendance_sessions SET punch_in_id = NULL WHERE punch_in_id IN (SELECT id FROM reimported_punches);
UPDATE attendance_sessions SET punch_out_id = NULL WHERE punch_out_id IN (SELECT id FROM reimported_punches);
UPDATE timesheets SET punch_in_id = NULL WHERE punch_in_id IN (SELECT id FROM reimported_punches);
UPDATE timesheets SET punch_out_id = NULL WHERE punch_out_id IN (SELECT id FROM reimported_punches);

UPDATE attendance SET deleted_at = datetime('now') WHERE id IN (SELECT id FROM reimported_punches);
DROP TABLE temp.reimported_punches;

UPDATE attendance SET source_timestamp = NULL
WHERE source_timestamp IS NOT NULL
  AND id NOT IN (
    SELECT MIN(id) FROM attendance WHERE source_timestamp IS NOT NULL
    GROUP BY source_timestamp, user_id, punch, device_serial);

CREATE UNIQUE INDEX IF NOT EXISTS idx_attendance_source_identity
ON attendance (source_timestamp, user_id, punch, device_serial)
WHERE source_timestamp IS NOT NULL;
