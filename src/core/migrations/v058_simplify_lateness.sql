UPDATE payroll_settings
SET late_deduction_threshold_minutes = 0,
    late_deduction_threshold_mode = 'excess',
    late_deduction_rounding = 'ceil',
    late_deduction_fixed_cents = 0,
    late_deduction_max_daily_cents = 0,
    late_deduction_max_period_bp = 0,
    late_deduction_mode = CASE WHEN late_deduction_mode = 'percentage' THEN 'percentage' ELSE 'wage' END
WHERE id = 1;
