// The running program under a busy shop's load. The shop (50 employees, two
// years of punches, 24 payroll periods) is seeded, the program restarted on
// it as a shop starts it, and then for three minutes twelve clients call it
// over its loopback bridge the way the interface does (corrections and their
// undo, leave, payments, notes, month recalculations, backups, spreadsheets,
// a sync's 500-punch inserts, page reads) while the console `punchtally`
// recalculates beside it in a process of its own. Afterwards every write the
// program acknowledged is looked for in the live database through the
// program, and again in the sealed file after the program has exited and
// started anew. Prints the refusals (database busy or other), latency per
// kind of command, and the program's memory: after start-up, at its peak
// and five seconds after the load. Asserts nothing.
//
//   MT_BUILD_DIR=build node bench/load/load.bench.mjs [--seconds 180]
//   (or MT_LOAD_SECONDS=180 in the environment, as under `make bench`)
import { existsSync, statSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { startHost } from '../../ui/e2e/fixture.mjs';
import { call } from '../support/host_calls.mjs';
import { badge, EMPLOYEES, seed_large_shop } from '../support/large_shop.mjs';
import { child_pid, mib, peak_resident_bytes, reset_peak, resident_bytes } from '../support/process_memory.mjs';
import { Acknowledged, check_acknowledged } from './acknowledged.mjs';
import { client_calls } from './calls.mjs';
import { client_roles } from './clients.mjs';
import { Ledger } from './ledger.mjs';
import { CONSOLE_KIND, punchtally_beside } from './punchtally_beside.mjs';

const DEFAULT_SECONDS = 180;
const IDLE_MS = 5000;
const SAMPLE_MS = 250;
const TIMELINE_SECONDS = 30;
// Memory the program may keep after the load: its start-up figure and five
// times the database's size.
const DATABASE_FACTOR = 5;

function load_seconds() {
  const at = process.argv.indexOf('--seconds');
  const text = at >= 0 ? process.argv[at + 1] : (process.env.MT_LOAD_SECONDS ?? String(DEFAULT_SECONDS));
  const seconds = Number(text);
  if (!Number.isInteger(seconds) || seconds < 1 || seconds > 24 * 3600) throw new Error(`the load's seconds must be a whole number from 1 to 86400, not "${text}"`);
  return seconds;
}

const sleep = (ms) => new Promise((resolve_sleep) => setTimeout(resolve_sleep, ms));
const day_after = (day, days = 1) => new Date(Date.parse(`${day}T00:00:00Z`) + days * 86_400_000).toISOString().slice(0, 10);
// The shop works Sunday to Thursday.
const working = (day) => new Date(`${day}T00:00:00Z`).getUTCDay() <= 4;

// What the clients work on: the days and months no finalized period holds,
// the days ahead for leave, the finalized periods' entries for payments.
async function read_plan(host, shop) {
  const periods = await call(host, 'payroll_list_periods', {});
  const finalized = periods.filter((period) => period.status === 'finalized');
  const closed_until = finalized.map((period) => period.end_date).sort().pop();
  const open_days = [];
  for (let day = day_after(closed_until); day < shop.today; day = day_after(day)) if (working(day)) open_days.push(day);
  const future_days = [];
  for (let day = day_after(shop.today); future_days.length < 120; day = day_after(day)) if (working(day)) future_days.push(day);
  const open_months = [];
  for (const day of open_days) {
    const start = `${day.slice(0, 7)}-01`;
    const month = open_months.find((entry) => entry.start === start);
    if (month) month.to = day;
    else open_months.push({ start, from: day, to: day, draft: periods.find((period) => period.status !== 'finalized' && period.start_date === start)?.id ?? null });
  }
  const finalized_entries = [];
  for (const period of finalized) {
    const detail = await call(host, 'payroll_get_period', { periodId: period.id });
    for (const entry of detail.entries) finalized_entries.push({ entry_id: entry.id, period_id: period.id });
  }
  return {
    employees: Array.from({ length: EMPLOYEES }, (_, n) => ({ uid: n + 1, badge: badge(n) })),
    open_days,
    open_months,
    future_days,
    finalized_entries,
    today: shop.today,
    documents: join(host.home, 'Documents'),
  };
}

const bridge_select = (host, db) => (query, values = []) => call(host, 'plugin:sql|select', { db, query, values });

async function database_bytes(select) {
  const [row] = await select('SELECT page_count * page_size AS bytes FROM pragma_page_count(), pragma_page_size()');
  return Number(row.bytes);
}

async function run_load({ host, db, plan, seconds, ledger, known, build_dir }) {
  const ends_at = performance.now() + seconds * 1000;
  const running = () => performance.now() < ends_at;
  const roles = client_roles(plan);
  const sync_passes = [];
  const clients = roles.map(async ([role, work], index) => {
    const calls = client_calls(host, db, ledger);
    // A short pause of its own for each client, the same in every run.
    let seed = index * 7919 + 1;
    const ctx = {
      calls,
      known,
      plan,
      index,
      running,
      sync_passes,
      tag: (what, n) => `load ${what} ${index}.${n}`,
      pause: (ms) => {
        seed = (seed * 48_271) % 2_147_483_647;
        return sleep(ms * (0.5 + (seed % 1000) / 1000));
      },
    };
    await work(ctx);
    await calls.reencryption.settled();
    return role;
  });
  const beside = punchtally_beside({ build_dir, database: host.database, plan, ledger, running });
  const [, console_runs] = await Promise.all([Promise.all(clients), beside]);
  return { console_runs, sync_passes, roles: roles.map(([role]) => role) };
}

function print_checks(label, known, checked) {
  console.log(`\nacknowledged writes in the ${label}:`);
  const counts = known.counts();
  let all = 0;
  let found = 0;
  for (const [kind, count] of Object.entries(counts)) {
    all += count;
    found += checked.found[kind] ?? 0;
    const missing = checked.missing[kind] ?? [];
    const examples = missing.length > 0 ? `  missing: ${missing.slice(0, 3).join('; ')}${missing.length > 3 ? ` (+${missing.length - 3} more)` : ''}` : '';
    console.log(`  ${kind.padEnd(32)} ${String(checked.found[kind] ?? 0).padStart(6)} of ${String(count).padStart(6)}${examples}`);
  }
  console.log(`  ${'all'.padEnd(32)} ${String(found).padStart(6)} of ${String(all).padStart(6)}; punches standing twice: ${checked.doubled}`);
}

const build_dir = resolve(process.env.MT_BUILD_DIR ?? 'build');
const seconds = load_seconds();
console.log(`machine: ${cpus().length} cores, load ${loadavg().map((value) => value.toFixed(2)).join(' ')}; the load runs ${seconds} s`);

// A run that never ends is a finding too: past this the program is stopped
// hard and the run fails.
const watchdog = setTimeout(
  () => {
    console.log(`\nno end after ${seconds} s of load and 20 minutes more: the program was stopped`);
    const pid = child_pid('mt-shell-host');
    if (pid !== null) process.kill(pid, 'SIGKILL');
    process.exit(1);
  },
  (seconds + 20 * 60) * 1000,
);
watchdog.unref();

let host = await startHost();
try {
  console.log(`seeding ${EMPLOYEES} employees`);
  const shop = await seed_large_shop(host, (line) => console.log(line));
  console.log(`seeded ${shop.punches} punches from ${shop.first_day}, ${shop.periods.length} periods`);
  host = await host.restart();
  const pid = child_pid('mt-shell-host');
  if (pid === null) throw new Error('the program started on the shop was not found among this process\'s children');
  let db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  await sleep(IDLE_MS);
  const start_rss = resident_bytes(pid);
  const start_bytes = await database_bytes(bridge_select(host, db));
  console.log(`program started again on the shop: RSS ${mib(start_rss)} after ${IDLE_MS / 1000} s, database ${mib(start_bytes)}`);
  const plan = await read_plan(host, shop);
  console.log(`open days ${plan.open_days[0]} to ${plan.open_days[plan.open_days.length - 1]} (${plan.open_days.length}), ${plan.finalized_entries.length} entries of finalized periods`);

  const ledger = new Ledger();
  const known = new Acknowledged();
  reset_peak(pid);
  let sampled = { rss: 0, at: 0 };
  const timeline = [];
  const started = performance.now();
  const sampler = setInterval(() => {
    const rss = resident_bytes(pid);
    const at = (performance.now() - started) / 1000;
    if (rss > sampled.rss) sampled = { rss, at };
    if (at >= timeline.length * TIMELINE_SECONDS) timeline.push(`${(timeline.length * TIMELINE_SECONDS).toFixed(0)} s ${(rss / 2 ** 20).toFixed(0)}`);
  }, SAMPLE_MS);
  const outcome = await run_load({ host, db, plan, seconds, ledger, known, build_dir });
  const load_seconds_taken = (performance.now() - started) / 1000;
  const peak_rss = peak_resident_bytes(pid);
  clearInterval(sampler);
  await sleep(IDLE_MS);
  const after_rss = resident_bytes(pid);
  const end_bytes = await database_bytes(bridge_select(host, db));

  console.log(`\n${outcome.roles.length} clients (${[...new Set(outcome.roles)].join(', ')}) started steps for ${seconds} s; the last step ended at ${load_seconds_taken.toFixed(0)} s`);
  console.log(`console punchtally beside: ${outcome.console_runs} runs`);
  const pass_text = (pass) => `${pass.stored} new in ${pass.seconds.toFixed(1)} s${pass.whole ? '' : ` (cut after ${pass.statements} statements)`}`;
  console.log(`sync passes: ${outcome.sync_passes.map(pass_text).join(', ')}`);
  console.log('\nlatency by kind of command (refusals: busy = "database is locked/busy", other = any other reply):');
  for (const line of ledger.lines()) console.log(`  ${line}`);
  const texts = ledger.refusal_texts();
  if (texts.length > 0) {
    console.log('refusals:');
    for (const line of texts) console.log(`  ${line}`);
  }

  print_checks('live database, through the program', known, await check_acknowledged(known, bridge_select(host, db), EMPLOYEES));
  // Only the sealed file may be left once the program has exited, or the
  // program started again would read the live file a second time.
  let sealed = null;
  host = await host.restart({
    stopped: () => {
      if (existsSync(host.database)) throw new Error(`the live database is still there after the program exited: ${host.database}`);
      sealed = statSync(`${host.database}.enc`).size;
    },
  });
  console.log(`\nthe program exited and left the sealed file alone (${mib(sealed)})`);
  db = await call(host, 'plugin:sql|load', { db: `sqlite:${host.database}` });
  print_checks('sealed file, after the program exited and started again', known, await check_acknowledged(known, bridge_select(host, db), EMPLOYEES));

  console.log('\nthe program\'s memory:');
  console.log(`  RSS after start-up              ${mib(start_rss)}`);
  console.log(`  RSS at its peak during the load ${mib(peak_rss)} (sampled every ${SAMPLE_MS} ms: ${mib(sampled.rss)} at ${sampled.at.toFixed(0)} s)`);
  console.log(`  RSS ${IDLE_MS / 1000} s after the load          ${mib(after_rss)}`);
  console.log(`  RSS every ${TIMELINE_SECONDS} s of the load (MiB): ${timeline.join(', ')}`);
  console.log(`  database ${mib(start_bytes)} before the load, ${mib(end_bytes)} after`);
  const bound = start_rss + DATABASE_FACTOR * start_bytes;
  console.log(
    `target: RSS after load + ${IDLE_MS / 1000} s idle ≤ start-up + ${DATABASE_FACTOR} × db size: ${mib(after_rss)} ≤ ${mib(start_rss)} + ${DATABASE_FACTOR} × ${mib(start_bytes)} = ${mib(bound)}: ${after_rss <= bound ? 'met' : 'not met'}`,
  );
  const console_kind = (kind) => kind.startsWith(CONSOLE_KIND);
  const program = ledger.refusals((kind) => !console_kind(kind));
  const beside = ledger.refusals(console_kind);
  console.log(`refused by the program: ${program.busy} busy, ${program.other} other, ${program.unanswered} unanswered (goal: none busy)`);
  console.log(`refused to the console punchtally: ${beside.busy} busy, ${beside.other} other, ${beside.unanswered} unanswered (goal: none busy)`);
} finally {
  await host.stop();
}
