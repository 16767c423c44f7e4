CREATE TABLE payroll_whatsapp_consents (
  user_id INTEGER NOT NULL,
  phone TEXT NOT NULL,
  sender TEXT NOT NULL,
  consented INTEGER NOT NULL CHECK (consented IN (0,1)),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  PRIMARY KEY (user_id, phone, sender)
);
