// The first sync of a new shop, as an owner starts it: headless Chromium on
// the loopback host with a fresh data folder, one terminal simulator holding
// the shop, timed from "Sync all devices" until the terminal's run is closed
// with every punch stored. Beside each size, the insert floor: the same rows
// put into a migrated empty file (the same indexes and triggers) in one
// transaction by one bridge call. Medians of the rounds, with min–max, and
// the ratio of the medians. Then the share of the smallest sync spent in
// round trips (its bridge calls times the median call), and the median of
// 100 "SELECT 1" calls through each transport: the loopback host's, and the
// window's (app://localhost/ipc/..., read by the test build's probe under a
// virtual X server; skipped without Xvfb).
//
//   MT_BUILD_DIR=build node bench/sync/first_sync.bench.mjs
//   MT_BENCH_ROUNDS=5 (the default), MT_BENCH_SHOPS=8x315,50x20000 (a subset)
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { exitOf, waitForFile, withWindowEnvironment } from '../../tests/node/window_environment.mjs';
import { sqlThroughHost, startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { startSimulators, terminalFixture } from '../../ui/e2e/simulators.mjs';

const ROUNDS = Number(process.env.MT_BENCH_ROUNDS ?? 5);
const SHOPS = (process.env.MT_BENCH_SHOPS ?? '8x315,50x20000,50x100000').split(',').map((text) => {
  const [users, punches] = text.split('x').map(Number);
  return { users, punches };
});
const ADDRESS = '127.0.0.2';
const SERIAL = 'BENCH-FIRST';
const START = '2024-01-01 08:00:00';
const STEP_SECONDS = 61;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;

const people = (count) =>
  Array.from({ length: count }, (_, n) => ({
    uid: n + 1,
    user_id: String(101 + n),
    // Every third person has no name on the terminal, as in many shops.
    name: n % 3 === 2 ? '' : `Worker ${n + 1}`,
    privilege: 0,
    password: '',
    group_id: '1',
    card: 0,
  }));

// The rows the sync stores, as the simulator generates its punches: the
// users in turn, one every STEP_SECONDS from START.
function punch_rows(shop) {
  const users = people(shop.users);
  const start = Date.parse(`${START.replace(' ', 'T')}Z`);
  const labels = ['Check In', 'Check Out', 'Break Out', 'Break In', 'OT In', 'OT Out'];
  return Array.from({ length: shop.punches }, (_, i) => {
    const time = new Date(start + i * STEP_SECONDS * 1000).toISOString().slice(0, 19).replace('T', ' ');
    const user = users[i % users.length];
    return [time, user.user_id, 1 + (i % 3), i % 6, labels[i % 6], SERIAL, time, user.user_id];
  });
}

const simulators = await startSimulators([{ address: ADDRESS, fixture: terminalFixture(SERIAL) }]);
const browser_context = await startBrowser({ viewport: { width: 1280, height: 800 } });
await browser_context.addInitScript(() => {
  window.__MORVANTA_TIMING__ = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 };
});

// One first sync on a fresh host: its time and the bridge calls the page made.
async function first_sync(shop) {
  await simulators.restart(ADDRESS, {
    ...terminalFixture(SERIAL),
    users: people(shop.users),
    generate_punches: { count: shop.punches, start: START, step_seconds: STEP_SECONDS },
  });
  const host = await startHost();
  const page = await browser_context.newPage();
  try {
    await sqlThroughHost(
      host,
      'INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $1, $2, $3, 0, 1, 1, 1)',
      [SERIAL, ADDRESS, simulators.port],
    );
    await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    await page.getByTestId('workspace').waitFor();
    await page.keyboard.press('Control+k');
    const input = page.getByTestId('command-palette').getByRole('combobox');
    await input.waitFor();
    await input.fill('Sync all devices');
    const option = page.getByTestId('command-palette').getByRole('option', { name: /Sync all devices/ }).first();
    await option.waitFor();
    let calls = 0;
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/ipc/')) calls += 1;
    });
    const started = performance.now();
    await option.click();
    let run;
    for (;;) {
      [run] = await sqlThroughHost(host, 'SELECT status FROM device_sync_runs WHERE finished_at IS NOT NULL');
      if (run) break;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    const ms = performance.now() - started;
    const [{ n }] = await sqlThroughHost(host, 'SELECT COUNT(*) AS n FROM attendance');
    if (run.status !== 'success' || Number(n) !== shop.punches) {
      throw new Error(`the sync ended ${run.status} with ${n} of ${shop.punches} punches stored`);
    }
    return { ms, calls };
  } finally {
    await page.close();
    await host.stop();
  }
}

// The same rows into a migrated empty file in one transaction.
async function insert_floor(shop) {
  const rows = JSON.stringify(punch_rows(shop));
  const host = await startHost();
  try {
    // The connection is opened first, as the window's is long before a sync.
    await sqlThroughHost(host, 'SELECT 1');
    const started = performance.now();
    await sqlThroughHost(
      host,
      'BEGIN; INSERT INTO attendance (timestamp, user_id, status, punch, punch_label, device_serial, source_timestamp, source_user_id) ' +
        'SELECT value ->> 0, value ->> 1, value ->> 2, value ->> 3, value ->> 4, value ->> 5, value ->> 6, value ->> 7 FROM json_each($1); COMMIT',
      [rows],
    );
    return performance.now() - started;
  } finally {
    await host.stop();
  }
}

// 100 "SELECT 1" calls from a page of the loopback host, each timed.
async function select_one_through_host() {
  const host = await startHost();
  const page = await browser_context.newPage();
  try {
    await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    await page.getByTestId('workspace').waitFor();
    return await page.evaluate(
      async ({ token, address }) => {
        const call = async (name, args) => {
          const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
            method: 'POST',
            headers: { 'X-MT-Token': token, 'Content-Type': 'application/json' },
            body: JSON.stringify(args),
          });
          return response.json();
        };
        const db = await call('plugin:sql|load', { db: address });
        const times = [];
        for (let n = 0; n < 100; n++) {
          const started = performance.now();
          await call('plugin:sql|select', { db, query: 'SELECT 1', values: [] });
          times.push(performance.now() - started);
        }
        return times.sort((a, b) => a - b)[50];
      },
      { token: host.token, address: `sqlite:${host.database}` },
    );
  } finally {
    await page.close();
    await host.stop();
  }
}

// The same through the window's own bridge, as its probe measured it.
async function select_one_through_window() {
  if (spawnSync('sh', ['-c', 'command -v Xvfb'], { stdio: 'ignore' }).status !== 0) return null;
  const program = join(process.env.MT_BUILD_DIR ?? 'build', 'tests/shell/morvantatime-probe');
  let median_ms = null;
  await withWindowEnvironment(async (root, env) => {
    const probe = join(root, 'probe.json');
    const child = spawn(program, [], { env: { ...env, MT_SHELL_PROBE: probe }, stdio: 'ignore' });
    await waitForFile(probe, child, 120);
    child.kill('SIGTERM');
    await exitOf(child, 30);
    // A build whose probe does not measure it reports none.
    median_ms = JSON.parse(readFileSync(probe, 'utf8')).page.selectOneMs ?? null;
  });
  return median_ms;
}

try {
  console.log(`load average at the start: ${loadavg().map((load) => load.toFixed(2)).join(' ')}`);
  const call_ms = await select_one_through_host();
  console.log(`SELECT 1 through the loopback host (median of 100): ${call_ms.toFixed(2)} ms`);
  const window_ms = await select_one_through_window();
  console.log(`SELECT 1 through the window's bridge (median of 100): ${window_ms === null ? 'not measured' : `${window_ms.toFixed(2)} ms`}`);
  for (const shop of SHOPS) {
    const syncs = [];
    const floors = [];
    const calls = [];
    for (let round = 0; round < ROUNDS; round++) {
      const sync = await first_sync(shop);
      syncs.push(sync.ms);
      calls.push(sync.calls);
      floors.push(await insert_floor(shop));
    }
    const ratio = median(syncs) / median(floors);
    console.log(
      `${shop.users} users / ${shop.punches} punches: first sync ${median(syncs).toFixed(0)} ms (${spread(syncs)}), ` +
        `insert floor ${median(floors).toFixed(0)} ms (${spread(floors)}), ${ratio.toFixed(1)}x; ` +
        `${median(calls)} bridge calls`,
    );
    if (shop === SHOPS[0]) {
      const share = (median(calls) * call_ms) / median(syncs);
      console.log(`  round trips: ${median(calls)} calls x ${call_ms.toFixed(2)} ms = ${(share * 100).toFixed(0)} % of the sync`);
    }
  }
  console.log(`load average at the end: ${loadavg().map((load) => load.toFixed(2)).join(' ')}`);
} finally {
  await browser_context.close();
  await simulators.stop();
}
