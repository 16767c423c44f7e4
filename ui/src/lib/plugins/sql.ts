// The shell's SQL bridge: one named connection on the database file the
// program reports; statements use "$1", "$2", ... placeholders.
import { invoke } from '../transport';

export type QueryResult = { rowsAffected: number; lastInsertId: number };
export type SqlValue = string | number | boolean | null;

export class Database {
  private constructor(readonly name: string) {}

  static async load(address: string): Promise<Database> {
    return new Database(await invoke<string>('plugin:sql|load', { db: address }));
  }

  async execute(query: string, values: SqlValue[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', {
      db: this.name,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  select<Row = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<Row[]> {
    return invoke<Row[]>('plugin:sql|select', { db: this.name, query, values });
  }

  close(): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: this.name });
  }
}
