// The single saved terminal connection (connection_config, row 1), which also
// keeps the interface language.
import { open_ui_database } from './database';

export type ConnectionConfig = { ip: string; port: number; password: number; locale: string };

export async function save_connection_config(ip: string, port: number, password: number, locale: string): Promise<void> {
  const db = await open_ui_database();
  await db.execute('INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, $3, $4)', [
    ip,
    port,
    password,
    locale,
  ]);
}

export async function load_connection_config(): Promise<ConnectionConfig | null> {
  const db = await open_ui_database();
  const rows = await db.select<ConnectionConfig>('SELECT ip, port, password, locale FROM connection_config WHERE id = 1');
  return rows[0] ?? null;
}
