// Several statements sent in one call of the bridge and held in one
// transaction: one round trip and one commit where each statement alone would
// cost both. The bridge never leaves the transaction open, so nothing is held
// across calls; a failing statement leaves none of the call's writes.
import type { Database, QueryResult, SqlValue } from '../database';

// A statement with its own placeholders "$1", "$2", ... Its text holds "$"
// followed by digits only as placeholders (no such text in a quoted literal):
// they are numbered again after the values of the statements before it.
export type CallStatement = { text: string; values: SqlValue[] };

// One such statement alone.
export function run_statement(db: Database, statement: CallStatement): Promise<QueryResult> {
  return db.execute(statement.text, statement.values);
}

export class OneCall {
  private readonly texts: string[] = [];
  private readonly values: SqlValue[] = [];

  add(statement: CallStatement): this {
    const offset = this.values.length;
    this.texts.push(statement.text.replace(/\$([0-9]+)/g, (_, number: string) => `$${Number(number) + offset}`));
    this.values.push(...statement.values);
    return this;
  }

  get empty(): boolean {
    return this.texts.length === 0;
  }

  // Nothing is sent for no statement, and one statement is its own
  // transaction.
  async run(db: Database): Promise<QueryResult> {
    if (this.empty) return { rowsAffected: 0, lastInsertId: 0 };
    if (this.texts.length === 1) return db.execute(this.texts[0], this.values);
    return db.execute(['BEGIN', ...this.texts, 'COMMIT'].join(';\n'), this.values);
  }
}
