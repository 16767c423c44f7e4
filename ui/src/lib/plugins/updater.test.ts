import { beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (message: { event: string; id: number; payload: unknown }) => void;

const transport = vi.hoisted(() => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  handlers: [] as Array<{ event: string; handler: Handler }>,
  unlistened: 0,
}));

vi.mock('../transport', () => ({ invoke: transport.invoke, listen: transport.listen }));

import { check } from './updater';

function emit(payload: unknown) {
  for (const { event, handler } of transport.handlers) {
    if (event === 'updater-download') handler({ event, id: 1, payload });
  }
}

const offered = { version: '3.1.0', notes: 'Faster sync', pub_date: '2026-12-01', download_page: 'https://x/dl' };

beforeEach(() => {
  transport.invoke.mockReset();
  transport.listen.mockReset();
  transport.handlers = [];
  transport.unlistened = 0;
  transport.listen.mockImplementation(async (event: string, handler: Handler) => {
    const entry = { event, handler };
    transport.handlers.push(entry);
    return async () => {
      transport.unlistened += 1;
      transport.handlers = transport.handlers.filter((h) => h !== entry);
    };
  });
});

// Answers check with `offered`, then runs `during` while the install call is
// open and answers it with `outcome`.
function serve(during: (id: string) => void, outcome: { ok: boolean; value: unknown } = { ok: true, value: null }) {
  transport.invoke.mockImplementation(async (name: string, args: Record<string, unknown>) => {
    if (name === 'plugin:updater|check') return offered;
    during(args.id as string);
    if (outcome.ok) return outcome.value;
    throw outcome.value;
  });
}

describe('check', () => {
  it('passes its time-out and answers null when nothing is offered', async () => {
    transport.invoke.mockResolvedValueOnce(null);
    await expect(check(30000)).resolves.toBeNull();
    expect(transport.invoke).toHaveBeenCalledWith('plugin:updater|check', { timeout: 30000 });
  });

  it('rejects with the updater error unchanged', async () => {
    transport.invoke.mockRejectedValueOnce('Updates are not configured for this build');
    await expect(check(30000)).rejects.toBe('Updates are not configured for this build');
  });
});

describe('download_and_install', () => {
  it('reports 0 and the length at start, then the running sum with the total', async () => {
    const reports: Array<[number, number | null]> = [];
    serve((id) => {
      emit({ id, event: 'start', length: 100 });
      emit({ id, event: 'progress', chunk: 30 });
      emit({ id, event: 'progress', chunk: 70 });
      emit({ id, event: 'finish' });
    });
    const update = await check(30000);
    expect(update).toMatchObject(offered);
    await update!.download_and_install((downloaded, total) => reports.push([downloaded, total]), 600000);
    expect(reports).toEqual([
      [0, 100],
      [30, 100],
      [100, 100],
    ]);
    const [name, args] = transport.invoke.mock.calls[1];
    expect(name).toBe('plugin:updater|download_and_install');
    expect(args).toMatchObject({ timeout: 600000 });
    expect(transport.unlistened).toBe(1);
  });

  it('knows no total when the download announces no length', async () => {
    const reports: Array<[number, number | null]> = [];
    serve((id) => {
      emit({ id, event: 'start', length: null });
      emit({ id, event: 'progress', chunk: 5 });
      emit({ id, event: 'progress', chunk: 7 });
    });
    const update = await check(30000);
    await update!.download_and_install((downloaded, total) => reports.push([downloaded, total]), 600000);
    expect(reports).toEqual([
      [0, null],
      [5, null],
      [12, null],
    ]);
  });

  it('ignores events of another call and events after it has answered', async () => {
    const reports: Array<[number, number | null]> = [];
    let ownId = '';
    serve((id) => {
      ownId = id;
      emit({ id: `${id}-other`, event: 'start', length: 999 });
      emit({ id, event: 'start', length: 10 });
      emit({ id: 'someone-else', event: 'progress', chunk: 500 });
      emit({ id, event: 'progress', chunk: 4 });
    });
    const update = await check(30000);
    await update!.download_and_install((downloaded, total) => reports.push([downloaded, total]), 1000);
    emit({ id: ownId, event: 'progress', chunk: 6 });
    expect(reports).toEqual([
      [0, 10],
      [4, 10],
    ]);
  });

  it('gives each call its own id', async () => {
    const ids: string[] = [];
    serve((id) => ids.push(id));
    const update = await check(30000);
    await update!.download_and_install(undefined, 1000);
    await update!.download_and_install(undefined, 1000);
    expect(new Set(ids).size).toBe(2);
  });

  it('rejects with the install error and stops listening', async () => {
    serve(() => undefined, { ok: false, value: 'the update signature does not verify' });
    const update = await check(30000);
    await expect(update!.download_and_install(undefined, 600000)).rejects.toBe(
      'the update signature does not verify',
    );
    expect(transport.unlistened).toBe(1);
  });
});
