ALTER TABLE app_settings ADD COLUMN shop_open_time TEXT NOT NULL DEFAULT '09:00';
ALTER TABLE app_settings ADD COLUMN shop_close_time TEXT NOT NULL DEFAULT '04:00';
ALTER TABLE app_settings ADD COLUMN capture_buffer_minutes INTEGER NOT NULL DEFAULT 60;
UPDATE app_settings SET unscheduled_max_window_hours = 21.0 WHERE unscheduled_max_window_hours = 11.0;
UPDATE app_settings SET auto_checkout_hours = 21.0 WHERE auto_checkout_hours = 11.0;
