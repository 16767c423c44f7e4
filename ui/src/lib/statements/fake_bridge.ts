// A stand-in for the shell's SQL bridge in the statement tests: it records each
// statement and answers from a queue the test fills.
import { vi } from 'vitest';

export type SqlCall = { kind: 'select' | 'execute'; query: string; values: unknown[] };

export const bridge = {
  statements: [] as SqlCall[],
  answers: [] as unknown[],
  reencryptions: 0,
  reset() {
    this.statements.length = 0;
    this.answers.length = 0;
    this.reencryptions = 0;
  },
};

export const fake_invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
  if (name === 'get_db_path') return '/data/attendance.db';
  if (name === 'plugin:sql|load') return 'sqlite:/data/attendance.db';
  if (name === 'reencrypt_db') {
    bridge.reencryptions++;
    return null;
  }
  if (name === 'plugin:sql|select' || name === 'plugin:sql|execute') {
    const kind = name === 'plugin:sql|select' ? 'select' : 'execute';
    bridge.statements.push({ kind, query: String(args.query), values: args.values as unknown[] });
    const answer = bridge.answers.shift();
    if (answer instanceof Error) throw answer.message;
    return answer ?? (kind === 'select' ? [] : [1, 1]);
  }
  throw `no fake for ${name}`;
});
