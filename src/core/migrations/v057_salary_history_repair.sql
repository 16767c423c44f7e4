-- Positive pay: a salary above 0 in salary mode, or an hourly rate above 0 in
-- hourly mode.
DELETE FROM salary_history
WHERE user_id IN (
  SELECT u.uid FROM users u
  WHERE ((u.pay_mode = 'salary' AND u.monthly_salary_cents > 0) OR (u.pay_mode = 'hourly' AND u.hourly_rate_cents > 0))
    AND NOT EXISTS (
      SELECT 1 FROM salary_history s
      WHERE s.user_id = u.uid
        AND ((s.pay_mode = 'salary' AND s.monthly_salary_cents > 0) OR (s.pay_mode = 'hourly' AND s.hourly_rate_cents > 0))));

INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason)
SELECT u.uid, u.pay_mode, u.hourly_rate_cents, u.monthly_salary_cents,
  COALESCE(
    (SELECT MIN(date(replace(a.timestamp, 'T', ' '))) FROM attendance a
     WHERE a.user_id = u.user_id AND a.deleted_at IS NULL),
    CASE WHEN trim(COALESCE(u.synced_at, '')) <> '' THEN date(u.synced_at) END,
    '1970-01-01'),
  ''
FROM users u
WHERE ((u.pay_mode = 'salary' AND u.monthly_salary_cents > 0) OR (u.pay_mode = 'hourly' AND u.hourly_rate_cents > 0))
  AND NOT EXISTS (SELECT 1 FROM salary_history s WHERE s.user_id = u.uid);

-- The latest record must carry the current pay: today's record takes it when
-- there is one, else a record effective today is added.
UPDATE salary_history
SET pay_mode = (SELECT u.pay_mode FROM users u WHERE u.uid = salary_history.user_id),
    hourly_rate_cents = (SELECT u.hourly_rate_cents FROM users u WHERE u.uid = salary_history.user_id),
    monthly_salary_cents = (SELECT u.monthly_salary_cents FROM users u WHERE u.uid = salary_history.user_id)
WHERE effective_from = date('now')
  AND user_id IN (
    SELECT u.uid FROM users u
    JOIN salary_history l ON l.id = (
      SELECT s.id FROM salary_history s WHERE s.user_id = u.uid
      ORDER BY s.effective_from DESC, s.id DESC LIMIT 1)
    WHERE ((u.pay_mode = 'salary' AND u.monthly_salary_cents > 0) OR (u.pay_mode = 'hourly' AND u.hourly_rate_cents > 0))
      AND (l.pay_mode IS NOT u.pay_mode OR l.hourly_rate_cents IS NOT u.hourly_rate_cents
           OR l.monthly_salary_cents IS NOT u.monthly_salary_cents));

INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason)
SELECT u.uid, u.pay_mode, u.hourly_rate_cents, u.monthly_salary_cents, date('now'), ''
FROM users u
JOIN salary_history l ON l.id = (
  SELECT s.id FROM salary_history s WHERE s.user_id = u.uid
  ORDER BY s.effective_from DESC, s.id DESC LIMIT 1)
WHERE ((u.pay_mode = 'salary' AND u.monthly_salary_cents > 0) OR (u.pay_mode = 'hourly' AND u.hourly_rate_cents > 0))
  AND (l.pay_mode IS NOT u.pay_mode OR l.hourly_rate_cents IS NOT u.hourly_rate_cents
       OR l.monthly_salary_cents IS NOT u.monthly_salary_cents)
  AND NOT EXISTS (SELECT 1 FROM salary_history t WHERE t.user_id = u.uid AND t.effective_from = date('now'));
