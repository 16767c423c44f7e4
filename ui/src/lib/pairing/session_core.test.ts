// @vitest-environment node
import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  call_session_core,
  sessionCoreModuleUrl,
  load_session_core_module,
  session_core_loaded,
  use_session_core_exports,
  type SessionCoreExports,
  type SessionCoreReplySession,
  type SessionCoreRequest,
} from './session_core';
import { goldenCases, moduleBytes } from './golden_cases';

// Sessions compared as values with their keys sorted; sessions sharing a
// check-in text (their order is not defined) compared as a set.
function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === 'object') {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((key) => [key, canonical((value as Record<string, unknown>)[key])]),
    );
  }
  return value;
}
function normalised(reply: SessionCoreReplySession[] | null) {
  if (reply === null) return null;
  const texts = reply.map((session) => JSON.stringify(canonical(session)));
  const order = reply.map((session) => session.check_in ?? '');
  return { order, sessions: [...texts].sort() };
}

// The real module with its calls counted, and sc_compute replaceable.
function instrumented(compute?: SessionCoreExports['sc_compute']) {
  const real = new WebAssembly.Instance(new WebAssembly.Module(moduleBytes), {}).exports as unknown as SessionCoreExports;
  const live = new Set<number>();
  const wrapped: SessionCoreExports = {
    memory: real.memory,
    sc_alloc: (length) => {
      const block = real.sc_alloc(length) >>> 0;
      live.add(block);
      return block;
    },
    sc_compute: (request, length, cell) => {
      if (compute) return compute(request, length, cell);
      const reply = real.sc_compute(request, length, cell) >>> 0;
      if (reply !== 0) live.add(reply);
      return reply;
    },
    sc_free: (block, length) => {
      live.delete(block);
      real.sc_free(block, length);
    },
  };
  return { wrapped, live, memory: real.memory };
}

afterEach(() => {
  use_session_core_exports(null);
  vi.restoreAllMocks();
});

describe('loading', () => {
  test('bytes load silently; the module is then loaded', async () => {
    expect(await load_session_core_module(moduleBytes)).toBe(true);
    expect(session_core_loaded()).toBe(true);
  });

  test('an unreadable module or a missing file leaves it unloaded without a message', async () => {
    const error = vi.spyOn(console, 'error');
    expect(await load_session_core_module(new Uint8Array([0, 1, 2, 3]))).toBe(false);
    vi.stubGlobal('fetch', async () => new Response('missing', { status: 404 }));
    expect(await load_session_core_module('/assets/nothing.wasm')).toBe(false);
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('offline');
    });
    expect(await load_session_core_module()).toBe(false);
    vi.unstubAllGlobals();
    expect(session_core_loaded()).toBe(false);
    expect(error).not.toHaveBeenCalled();
  });

  test('a module fetched by its hashed name under /assets loads', async () => {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', moduleBytes));
    const hash = [...digest.slice(0, 4)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response(moduleBytes, { status: 200 });
    });
    expect(await load_session_core_module()).toBe(true);
    vi.unstubAllGlobals();
    expect(fetched).toEqual([`/assets/session_core-${hash}.wasm`]);
    expect(sessionCoreModuleUrl).toBe(`/assets/session_core-${hash}.wasm`);
  });
});

describe('calls', () => {
  test('without a module a call has no result', () => {
    expect(call_session_core({ punches: [], rounding_minutes: 0, max_session_hours: 11 })).toBeNull();
  });

  test('every golden request gets its reply, every block comes back, and growth is survived', () => {
    expect(goldenCases.length).toBeGreaterThanOrEqual(15);
    const { wrapped, live, memory } = instrumented();
    use_session_core_exports(wrapped);
    for (const { name, request, reply } of goldenCases) {
      expect(normalised(call_session_core(request)), name).toEqual(normalised(reply));
      expect(live.size, name).toBe(0);
    }
    // A request far larger than the memory the module starts with: the views
    // taken before the call would be detached after it.
    const before = memory.buffer.byteLength;
    const punches = Array.from({ length: 10_000 }, (_, i) => ({
      id: i + 1,
      user_id: String(i % 500),
      timestamp: `2024-04-${String(1 + Math.floor(i / 500)).padStart(2, '0')} 08:00:00`,
      punch: 0,
    }));
    const reply = call_session_core({ punches, rounding_minutes: 0, max_session_hours: 11 });
    expect(memory.buffer.byteLength).toBeGreaterThan(before);
    expect(reply?.flatMap((s) => s.records.map((r) => r.id)).sort((a, b) => a - b)).toEqual(punches.map((p) => p.id));
    expect(live.size).toBe(0);
  });

  test('asked for ids, every golden reply holds the ids of its records and is otherwise the same', () => {
    use_session_core_exports(instrumented().wrapped);
    for (const { name, request, reply } of goldenCases) {
      const full = reply.map((session) => ({ ...session, records: session.records.map((record) => record.id) }));
      expect(normalised(call_session_core({ ...request, records_as_ids: true }) as never), name).toEqual(normalised(full as never));
    }
  });

  test('a module answering 0 gives no result, silently', () => {
    const error = vi.spyOn(console, 'error');
    const { wrapped, live } = instrumented(() => 0);
    use_session_core_exports(wrapped);
    expect(call_session_core(goldenCases[0].request)).toBeNull();
    expect(live.size).toBe(0);
    expect(error).not.toHaveBeenCalled();
  });

  test('a trapping module logs the error with the request and frees every block', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { wrapped, live } = instrumented(() => {
      throw new WebAssembly.RuntimeError('unreachable');
    });
    use_session_core_exports(wrapped);
    const request = goldenCases[0].request;
    expect(call_session_core(request)).toBeNull();
    expect(live.size).toBe(0);
    expect(error).toHaveBeenCalledTimes(1);
    const [label, thrown, tail, text] = error.mock.calls[0];
    expect(label).toBe('session-core ABI error:');
    expect(thrown).toBeInstanceOf(WebAssembly.RuntimeError);
    expect(tail).toBe('\nREQUEST:');
    expect(text).toBe(JSON.stringify(request));
  });
});
