ALTER TABLE payroll_adjustments ADD COLUMN deduction_id INTEGER REFERENCES employee_deductions(id);
ALTER TABLE employee_deductions ADD COLUMN original_amount_cents INTEGER NOT NULL DEFAULT 0;
UPDATE employee_deductions SET original_amount_cents = amount_cents WHERE original_amount_cents = 0;
