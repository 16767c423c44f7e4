UPDATE app_settings SET auto_checkout_hours = 11.0 WHERE auto_checkout_hours = 14.0;
