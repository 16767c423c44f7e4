// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deliverEvent, invoke, listen } from './transport';

type Call = { url: string; init: RequestInit };

function fakeFetch(answers: Array<{ status: number; body: string }>) {
  const calls: Call[] = [];
  const fn = vi.fn(async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    const answer = answers.shift() ?? { status: 500, body: '' };
    return new Response(answer.body, { status: answer.status });
  });
  vi.stubGlobal('fetch', fn);
  return calls;
}

describe('invoke', () => {
  beforeEach(() => sessionStorage.clear());
  afterEach(() => vi.unstubAllGlobals());

  it('posts the arguments to /ipc/<name> and resolves with the result', async () => {
    const calls = fakeFetch([{ status: 200, body: '"/data/attendance.db"' }]);
    await expect(invoke('get_db_path')).resolves.toBe('/data/attendance.db');
    expect(calls[0].url).toBe('/ipc/get_db_path');
    expect(calls[0].init.method).toBe('POST');
    expect(calls[0].init.body).toBe('{}');
  });

  it('encodes plug-in names and rejects with the error value unchanged', async () => {
    const calls = fakeFetch([
      { status: 400, body: '{"type":"DatabaseError","message":"database is locked"}' },
      { status: 400, body: '"permission denied: /etc/hostname"' },
    ]);
    await expect(invoke('plugin:sql|execute', { db: 'x' })).rejects.toEqual({
      type: 'DatabaseError',
      message: 'database is locked',
    });
    await expect(invoke('plugin:fs|read_text_file')).rejects.toBe('permission denied: /etc/hostname');
    expect(calls[0].url).toBe('/ipc/plugin%3Asql%7Cexecute');
  });

  it('sends the loopback token taken from the fragment', async () => {
    location.hash = '#mt-token=abc123';
    const calls = fakeFetch([{ status: 200, body: 'null' }]);
    await invoke('ping');
    expect((calls[0].init.headers as Record<string, string>)['X-MT-Token']).toBe('abc123');
    location.hash = '';
  });
});

describe('deliverEvent', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('reaches the handler registered under the id until unlisten', async () => {
    sessionStorage.clear();
    location.hash = '';
    const calls = fakeFetch([
      { status: 200, body: '7' },
      { status: 200, body: 'null' },
    ]);
    const seen: unknown[] = [];
    const unlisten = await listen('usb-import-progress', (message) => seen.push(message));
    deliverEvent({ event: 'usb-import-progress', id: 7, payload: { current: 1 } });
    deliverEvent({ event: 'other', id: 7, payload: null });
    await unlisten();
    deliverEvent({ event: 'usb-import-progress', id: 7, payload: { current: 2 } });
    expect(seen).toEqual([{ event: 'usb-import-progress', id: 7, payload: { current: 1 } }]);
    expect(JSON.parse(calls[1].init.body as string)).toEqual({ event: 'usb-import-progress', eventId: 7 });
  });
});
