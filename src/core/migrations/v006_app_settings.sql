CREATE TABLE IF NOT EXISTS app_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  app_title TEXT NOT NULL DEFAULT '',
  app_subtitle TEXT NOT NULL DEFAULT ''
);
