UPDATE payroll_settings
SET late_deduction_fixed_cents = MAX(COALESCE(late_deduction_fixed_cents, 0), 0)
WHERE id = 1;
