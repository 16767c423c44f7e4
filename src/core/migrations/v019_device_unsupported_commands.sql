ALTER TABLE device_profiles ADD COLUMN unsupported_commands TEXT NOT NULL DEFAULT '';
