// The end of the day: the program quits, its data folder holds nothing in the
// clear, and a start again shows everything the journey left.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { serials } from './fixture.mjs';
import { assertPoliciesShown } from './steps_setup.mjs';

// What a start itself writes: the start-up connect and sync of the saved
// terminal add to its logs, and stamp the terminals and their people as seen.
const loggedAtStart = new Set(['device_sync_runs', 'device_info', 'sync_log']);
const stampedAtStart = new Set(['managed_devices', 'device_user_mappings', 'device_profiles', 'device_user_sync_state']);
// Employees edited since the last sync are pushed by the start-up sync, which
// clears their push flag and stamps them; everything else of theirs stays.
const syncStamps = { users: ['needs_push', 'synced_at', 'updated_at'] };
const withoutStamps = (table, rows) =>
  syncStamps[table] ? rows.map((row) => Object.fromEntries(Object.entries(row).filter(([column]) => !syncStamps[table].includes(column)))) : rows;

// Every stored row, table by table, as a digest and a count.
async function tableDigests(world) {
  const tables = (await world.sql("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")).map((row) => row.name);
  const digests = {};
  for (const table of tables) {
    if (loggedAtStart.has(table)) continue;
    const rows = withoutStamps(table, await world.sql(`SELECT * FROM "${table}" ORDER BY rowid`).catch(() => world.sql(`SELECT * FROM "${table}"`)));
    digests[table] = stampedAtStart.has(table)
      ? { rows: rows.length }
      : { rows: rows.length, digest: createHash('sha256').update(JSON.stringify(rows)).digest('hex').slice(0, 16) };
  }
  return digests;
}

function filesBelow(folder) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...filesBelow(path));
    else found.push(path);
  }
  return found;
}

// The sealed database, its lock, the sealed delivery settings, the log and
// the window's own storage: nothing else, and no name of the shop's people
// readable in any of them.
function checkFolderAtRest(world) {
  const folder = world.dataDir;
  const files = filesBelow(folder).map((path) => relative(folder, path));
  const allowed = [/^attendance\.db\.enc$/, /^\.database\.lock$/, /^payroll-whatsapp\.enc$/, /^logs\/morvantatime\.log(\.\d+)?$/, /^webview\/(data|cache)\//];
  const strays = files.filter((file) => !allowed.some((pattern) => pattern.test(file)));
  assert.deepEqual(strays, [], `files in the data folder at rest: ${files.join(', ')}`);
  assert.ok(files.includes('attendance.db.enc'), files.join(', '));
  const sealed = readFileSync(join(folder, 'attendance.db.enc'));
  assert.notEqual(sealed.subarray(0, 15).toString('latin1'), 'SQLite format 3', 'the database at rest is sealed');
  const names = [...world.shop.staff.main, ...world.shop.staff.small].map((person) => person.name);
  for (const file of files) {
    if (statSync(join(folder, file)).size === 0) continue;
    const bytes = readFileSync(join(folder, file));
    for (const name of names) assert.equal(bytes.includes(Buffer.from(name)), false, `${name} readable in ${file}`);
  }
  return files;
}

// 10. Quit and start again: the folder at rest, then the same rows, the same
// register, policies, terminals and week, without a welcome.
export async function restart(world) {
  const before = await tableDigests(world);
  let atRest = [];
  await world.restart({ stopped: () => (atRest = checkFolderAtRest(world)) });
  world.facts.filesAtRest = atRest;
  const { page, t, shop } = world;
  await world.assertDirection('after the restart');
  assert.equal(await page.getByTestId('welcome-dialog').count(), 0, 'no welcome on a later start');

  // The start-up connects to the saved terminal and syncs it; once that is
  // over, every row is as it was (the terminals' punches not stored twice).
  await page.getByTestId('sync-now').waitFor();
  await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
  const after = await tableDigests(world);
  const changed = Object.keys(before).filter((table) => JSON.stringify(before[table]) !== JSON.stringify(after[table]));
  assert.deepEqual(changed, [], `tables changed by quitting and starting again: ${changed.map((table) => `${table} ${JSON.stringify(before[table])} → ${JSON.stringify(after[table])}`).join('; ')}`);
  await world.shot('started-again');

  // What the pages show.
  await world.open('users');
  const total = Object.keys(world.facts.employees).length;
  await page.locator('[data-users-count]').filter({ hasText: t('users.count', { count: total, total }) }).waitFor();
  for (const { uid, name } of Object.values(world.facts.employees)) {
    await page.locator(`[data-user-id="${uid}"]`).getByText(name, { exact: true }).first().waitFor();
  }
  await world.shot('register');

  await assertPoliciesShown(world);

  await world.open('device');
  for (const serial of Object.values(serials)) await page.locator(`[data-managed-device="${serial}"]`).waitFor();
  await world.shot('devices');

  await world.open('scheduler');
  await page.locator('[data-employee-grid]').waitFor();
  const first = world.facts.employees[shop.staff.main[0].user_id].uid;
  await page.locator(`[data-schedule-row="${first}"] [data-shift-name]`).filter({ hasText: shop.dayShift.name }).first().waitFor();
  await world.assertDirection('scheduler after the restart');
  await world.shot('scheduler');
}

export const steps = [{ name: 'restart', run: restart }];
