ALTER TABLE connection_config ADD COLUMN locale TEXT NOT NULL DEFAULT 'en';
