// A stand-in for the program behind the transport, for the Settings page's
// tests: the workspace row as the SQL bridge stores it, the restore that swaps
// it, and the other commands the page calls. A test can hold a command until
// it releases it, to see what runs while it waits.
import { settings_fallbacks } from '../../../lib/workspace_settings.svelte';

type Row = Record<string, unknown>;
type Held = { release: () => void; reached: Promise<void> };

const columns = Object.keys(settings_fallbacks);

export class FakeBridge {
  row: Row | null = null;
  // What the restore puts in place of the row; a text makes it fail.
  backup_row: Row | string = { ...settings_fallbacks, app_title: 'From the backup' };
  writes: Row[] = [];
  calls: string[] = [];
  answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  #holds = new Map<string, { gate: Promise<void>; arrived: () => void }>();

  // The next call of `name` waits until released; `reached` resolves once it
  // is waiting.
  hold(name: string): Held {
    let release!: () => void;
    let arrived!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const reached = new Promise<void>((resolve) => (arrived = resolve));
    this.#holds.set(name, { gate, arrived });
    return { release, reached };
  }

  invoke = async (name: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push(name);
    const held = this.#holds.get(name);
    if (held) {
      this.#holds.delete(name);
      held.arrived();
      await held.gate;
    }
    const answer = this.answers.get(name);
    if (answer) return answer(args);
    switch (name) {
      case 'get_db_path':
        return '/data/attendance.db';
      case 'plugin:sql|load':
        return String(args.db);
      case 'plugin:sql|select':
        return this.row ? [{ ...this.row }] : [];
      case 'plugin:sql|execute': {
        const values = args.values as unknown[];
        const row = Object.fromEntries(columns.map((column, index) => [column, values[index]]));
        this.writes.push(row);
        this.row = row;
        return [1, 1];
      }
      case 'restore_db': {
        if (typeof this.backup_row === 'string') throw this.backup_row;
        this.row = { ...this.backup_row };
        return { path: String(args.srcPath), bytes: 4096, sha256: '00' };
      }
      default:
        throw `no answer for ${name}`;
    }
  };
}
