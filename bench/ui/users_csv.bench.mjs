// The register's CSV tools on 5,000 employees: writing the export text,
// parsing a file (what the import dialog's preview costs), and writing the
// parsed employees to a real database through the interface's own statements
// and the loopback host (ten chunks of 500). The interface modules run in
// Node through Vite's module loader; the bridge calls go to the host. Medians
// of a few rounds; nothing is asserted.
//
//   MT_BUILD_DIR=build node bench/ui/users_csv.bench.mjs
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createServer } from '../../ui/node_modules/vite/dist/node/index.js';
import { startHost } from '../../ui/e2e/fixture.mjs';
import { median } from '../support/host_calls.mjs';

const EMPLOYEES = 5000;
const ROUNDS = 5;
const ui = resolve(import.meta.dirname, '../../ui');

async function timed(rounds, work) {
  const times = [];
  let result;
  for (let round = 0; round < rounds; round++) {
    const started = performance.now();
    result = await work(round);
    times.push(performance.now() - started);
  }
  return { ms: median(times), result };
}

const host = await startHost();
const vite = await createServer({ root: ui, configFile: resolve(ui, 'vite.config.ts'), server: { middlewareMode: true }, appType: 'custom', logLevel: 'error' });
const real_fetch = globalThis.fetch;
globalThis.fetch = (url, init = {}) =>
  real_fetch(`${host.origin}${url}`, { ...init, headers: { ...(init.headers ?? {}), 'X-MT-Token': host.token } });
try {
  const { users_to_csv, parse_users_csv } = await vite.ssrLoadModule('/src/pages/users/users_csv.ts');
  const { upsert_employees_from_csv } = await vite.ssrLoadModule('/src/lib/statements/index.ts');

  const departments = ['Kitchen', 'Bar', 'Floor', 'Store, back', 'Office'];
  const rows = Array.from({ length: EMPLOYEES }, (_, i) => ({
    user_id: String(10000 + i),
    name: i % 50 === 0 ? `=Name ${i}` : `Employee "${i}" Hassan`,
    privilege: i % 9 === 0 ? 14 : 0,
    card: i,
    group_id: '1',
    email: `e${i}@example.test`,
    phone: `+20 100 ${String(i).padStart(6, '0')}`,
    department: departments[i % departments.length],
    title: 'Staff',
    hire_date: i % 3 === 0 ? null : '2024-01-15',
    notes: i % 7 === 0 ? 'first line\nsecond line' : '',
  }));

  const written = await timed(ROUNDS, () => users_to_csv(rows));
  const text = written.result;
  const parsed = await timed(ROUNDS, () => parse_users_csv(text));
  // Each round writes the same 5,000 numbers: the first inserts, the rest update.
  const upserted = await timed(3, () => upsert_employees_from_csv(parsed.result.users));

  console.log(`export text of ${EMPLOYEES} employees (${(text.length / 1024).toFixed(0)} KiB): median ${written.ms.toFixed(1)} ms`);
  console.log(`parse and preview (${parsed.result.users.length} rows, ${parsed.result.errors.length} errors): median ${parsed.ms.toFixed(1)} ms`);
  console.log(`upsert through the bridge (${upserted.result} rows, chunks of 500): median ${upserted.ms.toFixed(0)} ms`);
} finally {
  globalThis.fetch = real_fetch;
  await vite.close();
  await host.stop();
}
