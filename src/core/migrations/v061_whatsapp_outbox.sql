CREATE TABLE payroll_whatsapp_deliveries (
  id TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  phone TEXT NOT NULL,
  snapshot TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'ready'
    CHECK (status IN ('ready','sending','submitted','failed','uncertain','changed_recipient')),
  provider_id TEXT,
  error_code TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE payroll_whatsapp_batches (
  id TEXT PRIMARY KEY,
  recipients TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
