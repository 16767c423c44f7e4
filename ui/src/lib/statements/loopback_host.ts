// The real program for the statement tests: the loopback host on a temporary
// data folder, reached through the interface's own transport and SQL bridge
// client. Only the page's origin and token are supplied (the tests have no
// page), and every bridge call the interface makes is recorded. run_sql and
// select_sql reach the bridge directly, for fixture rows and read-backs the
// statements under test do not make themselves; they are not recorded.
import { vi } from 'vitest';
// @ts-ignore the fixture is plain JavaScript shared with the browser tests
import { startHost } from '../../../e2e/fixture.mjs';

export type BridgeCall = { name: string; query: string; values: unknown[] };

// The project's test run names the build that holds the host; a bare vitest
// run without a build skips the tests that need it.
declare const process: { env: Record<string, string | undefined> };
export const with_host = process.env.MT_BUILD_DIR !== undefined;

export const calls: BridgeCall[] = [];
// Node's fetch keeps a connection the host keeps alive under a timer of its
// own, which tests with fake timers would count and hold; each call here has
// a connection of its own instead, as the page's calls had before.
const one_connection_per_call = { Connection: 'close' };
const real_fetch = globalThis.fetch;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let host: any;

// A command the test answers itself: a value, or a rejection with the
// backend's error value. Commands it leaves (undefined) go to the host.
export type Intercept = (name: string, args: Record<string, unknown>) => Promise<unknown> | undefined;

async function answer(outcome: Promise<unknown>): Promise<Response> {
  try {
    return new Response(JSON.stringify((await outcome) ?? null), { status: 200 });
  } catch (error) {
    return new Response(JSON.stringify(error), { status: 500 });
  }
}

// Takes no argument: test runners hand a hook's function their own.
export function start_host(): Promise<void> {
  return start_host_answering(undefined);
}

// `options` go to the host's start (e.g. { graphOrigin }).
export async function start_host_answering(intercept: Intercept | undefined, options: Record<string, unknown> = {}): Promise<void> {
  host = await startHost(options);
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const name = decodeURIComponent(String(url).replace(/^\/ipc\//, ''));
    const args = JSON.parse(String(init.body ?? '{}'));
    calls.push({ name, query: String(args.query ?? ''), values: args.values ?? [] });
    const own = intercept?.(name, args);
    if (own !== undefined) return answer(own);
    const headers = { ...(init.headers as Record<string, string>), 'X-MT-Token': host.token, ...one_connection_per_call };
    return real_fetch(`${host.origin}${url}`, { ...init, headers });
  });
}

// The host's temporary root, for files a test hands the program.
export function host_root(): string {
  return host.root;
}

export async function stop_host(): Promise<void> {
  vi.unstubAllGlobals();
  await host?.stop();
}

async function bridge(name: string, args: Record<string, unknown>): Promise<unknown> {
  const response = await real_fetch(`${host.origin}/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-MT-Token': host.token, ...one_connection_per_call },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  if (response.status !== 200) throw new Error(`${name}: ${JSON.stringify(value)}`);
  return value;
}

export async function run_sql(query: string, values: unknown[] = []): Promise<unknown> {
  const db = await bridge('plugin:sql|load', { db: `sqlite:${host.database}` });
  return bridge('plugin:sql|execute', { db, query, values });
}

export async function select_sql(query: string, values: unknown[] = []): Promise<Record<string, unknown>[]> {
  const db = await bridge('plugin:sql|load', { db: `sqlite:${host.database}` });
  return (await bridge('plugin:sql|select', { db, query, values })) as Record<string, unknown>[];
}
