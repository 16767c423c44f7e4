import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The fake bridge: every command the layer sends, answered by a handler per
// command that a test may replace (a pending promise holds a command open).
type Handler = (args: Record<string, unknown>) => unknown;
const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
let handlers: Record<string, Handler> = {};

vi.mock('./transport', () => ({
  invoke: vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push({ name, args });
    const handler = handlers[name];
    if (!handler) throw `no fake for ${name}`;
    return handler(args);
  }),
}));

type Layer = typeof import('./database');
let layer: Layer;

function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const names = () => calls.map((call) => call.name);
const summary = { path: '/backups/a.enc', bytes: 10, sha256: 'ab' };

beforeEach(async () => {
  vi.useFakeTimers();
  calls.length = 0;
  handlers = {
    get_db_path: () => '/data/attendance.db',
    'plugin:sql|load': () => 'sqlite:/data/attendance.db',
    'plugin:sql|select': () => [{ one: 1 }],
    reencrypt_db: () => null,
    backup_db: () => summary,
    restore_db: () => summary,
  };
  // Each test starts from a freshly loaded document.
  vi.resetModules();
  layer = await import('./database');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('open_ui_database', () => {
  it('opens one connection for two statements issued together', async () => {
    const [a, b] = await Promise.all([layer.open_ui_database(), layer.open_ui_database()]);
    expect(a).toBe(b);
    expect(names()).toEqual(['get_db_path', 'plugin:sql|load']);
    expect(calls[1].args).toEqual({ db: 'sqlite:/data/attendance.db' });
    await expect(a.select('SELECT 1 AS one')).resolves.toEqual([{ one: 1 }]);
    await layer.open_ui_database();
    expect(names().filter((name) => name === 'plugin:sql|load')).toHaveLength(1);
  });

  it('retries a failed opening on the next statement', async () => {
    handlers.get_db_path = () => {
      throw 'data folder unavailable';
    };
    await expect(layer.open_ui_database()).rejects.toBe('data folder unavailable');
    handlers.get_db_path = () => '/data/attendance.db';
    handlers['plugin:sql|load'] = () => {
      throw 'unable to open database file';
    };
    await expect(layer.open_ui_database()).rejects.toBe('unable to open database file');
    handlers['plugin:sql|load'] = () => 'sqlite:/data/attendance.db';
    await expect(layer.open_ui_database()).resolves.toBeDefined();
    // The path is asked again only while it has never been answered.
    expect(names()).toEqual(['get_db_path', 'get_db_path', 'plugin:sql|load', 'plugin:sql|load']);
  });

  it('holds a statement issued during a restore until the restore ends', async () => {
    const restore = deferred();
    handlers.restore_db = () => restore.promise;
    const restoring = layer.restore_database('/backups/a.enc');
    await vi.advanceTimersByTimeAsync(0);
    let opened = false;
    const statement = layer.open_ui_database().then(() => (opened = true));
    await vi.advanceTimersByTimeAsync(100);
    expect(opened).toBe(false);
    expect(names()).toEqual(['restore_db']);
    restore.resolve(summary);
    await expect(restoring).resolves.toEqual(summary);
    await statement;
    expect(names()).toEqual(['restore_db', 'get_db_path', 'plugin:sql|load']);
  });

  it('leaves the layer usable after a failed restore', async () => {
    handlers.restore_db = () => {
      throw 'Read backup: truncated';
    };
    await expect(layer.restore_database('/backups/a.enc')).rejects.toBe('Read backup: truncated');
    await expect(layer.open_ui_database()).resolves.toBeDefined();
  });
});

describe('ui_database_at_hand', () => {
  it('is the open connection, and none before it opens or while a restore runs', async () => {
    expect(layer.ui_database_at_hand()).toBeNull();
    const opened = await layer.open_ui_database();
    expect(layer.ui_database_at_hand()).toBe(opened);
    const restore = deferred();
    handlers.restore_db = () => restore.promise;
    const restoring = layer.restore_database('/backups/a.enc');
    await vi.advanceTimersByTimeAsync(0);
    expect(layer.ui_database_at_hand()).toBeNull();
    restore.resolve(summary);
    await restoring;
    expect(layer.ui_database_at_hand()).toBe(opened);
  });
});

describe('run_exclusive_db_operation', () => {
  it('runs exclusive operations one at a time', async () => {
    const first = deferred();
    const order: string[] = [];
    const a = layer.run_exclusive_db_operation(async () => {
      order.push('a starts');
      await first.promise;
      order.push('a ends');
      return 'a';
    });
    const b = layer.run_exclusive_db_operation(async () => {
      order.push('b starts');
      return 'b';
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(['a starts']);
    first.resolve(undefined);
    await expect(Promise.all([a, b])).resolves.toEqual(['a', 'b']);
    expect(order).toEqual(['a starts', 'a ends', 'b starts']);
  });
});

describe('schedule_reencryption', () => {
  it('turns ten bulk writes 1 s apart into one re-encryption 8 s after the last', async () => {
    for (let write = 0; write < 10; write++) {
      layer.schedule_reencryption();
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(6999);
    expect(names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(names()).toEqual(['reencrypt_db']);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(names()).toEqual(['reencrypt_db']);
  });

  it('drops a run that comes due during an exclusive operation', async () => {
    const operation = deferred();
    const running = layer.run_exclusive_db_operation(() => operation.promise);
    layer.schedule_reencryption(1000);
    await vi.advanceTimersByTimeAsync(1000);
    operation.resolve(undefined);
    await running;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(names()).toEqual([]);
  });

  it('is cancelled by a restore', async () => {
    layer.schedule_reencryption();
    await vi.advanceTimersByTimeAsync(5000);
    await layer.restore_database('/backups/a.enc');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(names()).toEqual(['restore_db']);
    expect(calls[0].args).toEqual({ srcPath: '/backups/a.enc' });
  });

  it('ignores a failed re-encryption', async () => {
    handlers.reencrypt_db = () => {
      throw 'Write enc: disk full';
    };
    layer.schedule_reencryption();
    await vi.advanceTimersByTimeAsync(8000);
    expect(names()).toEqual(['reencrypt_db']);
    await expect(layer.open_ui_database()).resolves.toBeDefined();
  });
});

describe('backup_database', () => {
  it('waits for a running re-encryption, then backs up', async () => {
    const reencryption = deferred();
    handlers.reencrypt_db = () => reencryption.promise;
    layer.schedule_reencryption();
    await vi.advanceTimersByTimeAsync(8000);
    const backup = layer.backup_database('/backups/morvanta-backup-20240301.enc');
    await vi.advanceTimersByTimeAsync(100);
    expect(names()).toEqual(['reencrypt_db']);
    reencryption.resolve(null);
    await expect(backup).resolves.toEqual(summary);
    expect(calls[1]).toEqual({ name: 'backup_db', args: { destPath: '/backups/morvanta-backup-20240301.enc' } });
  });
});
