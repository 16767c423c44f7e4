ALTER TABLE payroll_adjustments ADD COLUMN loan_installment_id INTEGER REFERENCES loan_installments(id);
