ALTER TABLE shift_defs ADD COLUMN shift_mode TEXT NOT NULL DEFAULT 'fixed' CHECK (shift_mode IN ('fixed','flexible'));
ALTER TABLE shift_defs ADD COLUMN core_start_time TEXT;
ALTER TABLE shift_defs ADD COLUMN core_end_time TEXT;
ALTER TABLE shift_defs ADD COLUMN required_hours REAL;
ALTER TABLE shift_defs ADD COLUMN flex_start_earliest TEXT;
ALTER TABLE shift_defs ADD COLUMN flex_start_latest TEXT;
ALTER TABLE shift_defs ADD COLUMN flex_end_earliest TEXT;
ALTER TABLE shift_defs ADD COLUMN flex_end_latest TEXT;
