// The first day in the program: the welcome, the shop's policies, the two
// terminals and their punches, the register, the schedule.
import assert from 'node:assert/strict';
import { addresses, serials } from './fixture.mjs';
import { until } from './world.mjs';

const count = async (world, query, values = []) => Number((await world.sql(query, values))[0].n);

// 1. The welcome on a fresh data folder, closed to explore; the language
// chosen from the sidebar; the checklist waits with nothing done.
export async function firstStart(world) {
  const { page, t } = world;
  const welcome = page.getByTestId('welcome-dialog');
  await welcome.waitFor();
  await welcome.getByRole('heading', { name: t('onboarding.title') }).waitFor();
  await world.assertDirection('welcome');
  // The dialog's close corner stands at the reading end of its top line.
  const box = await welcome.boundingBox();
  const close = await welcome.getByRole('button', { name: t('common.close') }).first().boundingBox();
  assert.equal(close.x + close.width / 2 > box.x + box.width / 2, world.lang === 'en', 'the close button sits at the end of the dialog');
  await world.shot('welcome');
  await welcome.getByTestId('welcome-skip').click();
  await welcome.waitFor({ state: 'detached' });

  // The language switch names the other language; the journey's is chosen
  // by switching there and back, which stores the choice.
  const footer = page.getByTestId('sidebar-footer');
  const other = world.lang === 'en' ? 'العربية' : 'English';
  const own = world.lang === 'en' ? 'English' : 'العربية';
  await footer.getByRole('button', { name: other }).click();
  await page.waitForFunction((dir) => document.documentElement.dir === dir, world.lang === 'en' ? 'rtl' : 'ltr');
  await footer.getByRole('button', { name: own }).click();
  await page.waitForFunction((dir) => document.documentElement.dir === dir, world.lang === 'en' ? 'ltr' : 'rtl');
  await until(page, () => world.sql('SELECT locale FROM connection_config WHERE id = 1'), (rows) => rows[0]?.locale === world.lang, 'stored language');

  const checklist = page.getByTestId('setup-checklist');
  await checklist.getByRole('heading', { name: t('setup.title') }).waitFor();
  assert.equal((await page.getByTestId('setup-progress').innerText()).trim(), t('setup.progress', { count: 0 }));
  assert.deepEqual(await page.getByTestId('setup-step').evaluateAll((steps) => steps.map((step) => step.dataset.done)), ['false', 'false', 'false']);
  await world.assertDirection('checklist');
  await world.shot('checklist');
}

// 2. Opening and closing times and the late grace, typed on the Policies
// tab; saved by themselves and still there after a reload.
export async function settings(world) {
  const { page, t, shop } = world;
  await world.open('settings');
  await page.locator('[data-settings-page]').waitFor();
  await page.locator('[data-settings-tab=policies]').click();
  const open = page.locator('#settings-shop-open-time');
  await open.waitFor();
  await world.assertDirection('settings');
  const marker = page.locator('[role=tabpanel]:not([hidden]) [data-saved-marker]');

  await open.fill(shop.settings.openTime);
  await page.locator('#settings-shop-close-time').fill(shop.settings.closeTime);
  const grace = page.locator('#settings-late-grace-minutes');
  await grace.click();
  await grace.press('ControlOrMeta+a');
  await grace.pressSequentially(String(shop.settings.lateGrace));
  await marker.waitFor();
  assert.equal((await marker.innerText()).trim(), t('settings.saved'));
  const stored = await until(
    page,
    () => world.sql('SELECT shop_open_time, shop_close_time, late_grace_minutes FROM app_settings WHERE id = 1'),
    (rows) => rows[0]?.late_grace_minutes === shop.settings.lateGrace && rows[0]?.shop_close_time === shop.settings.closeTime,
    'saved policies',
  );
  assert.deepEqual(stored, [{ shop_open_time: shop.settings.openTime, shop_close_time: shop.settings.closeTime, late_grace_minutes: shop.settings.lateGrace }]);
  await world.shot('policies');

  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await world.open('settings');
  await page.locator('[data-settings-page]').waitFor();
  // The tab chosen last opens again.
  await page.locator('#settings-shop-open-time').waitFor();
  assert.equal(await page.locator('#settings-shop-open-time').inputValue(), shop.settings.openTime);
  assert.equal(await page.locator('#settings-shop-close-time').inputValue(), shop.settings.closeTime);
  assert.equal(await page.locator('#settings-late-grace-minutes').inputValue(), String(shop.settings.lateGrace));
  await world.shot('policies-reloaded');
}

// The first terminal through the connect card, the next through the card
// that adds one while another is connected.
async function connectTerminal(world, address, serial, { first }) {
  const { page } = world;
  const prefix = first ? 'device' : 'device-add';
  const ip = page.locator(`#${prefix}-ip`);
  await ip.fill('');
  await ip.pressSequentially(address);
  const port = page.locator(`#${prefix}-port`);
  await port.fill('');
  await port.pressSequentially(String(world.sims.port));
  await page.locator(first ? '[data-connect]' : '[data-add-device]').click();
  await page.locator(`[data-managed-device="${serial}"] [data-row-connected]`).waitFor();
  await page.locator(`[data-info="device.info.serial"]:text-is("${serial}")`).waitFor();
}

const syncRuns = (world) => count(world, 'SELECT COUNT(*) AS n FROM device_sync_runs WHERE finished_at IS NOT NULL');
const punchesBySerial = async (world) =>
  Object.fromEntries((await world.sql('SELECT device_serial, COUNT(*) AS n FROM attendance GROUP BY device_serial')).map((row) => [row.device_serial, Number(row.n)]));

// "Sync now" from the sidebar, as the shop owner presses it; over when both
// terminals have a finished run from this press and the button is back.
async function syncNow(world) {
  const { page, t } = world;
  const before = await syncRuns(world);
  const button = page.getByTestId('sync-now');
  await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
  await button.click();
  await until(page, () => syncRuns(world), (runs) => runs >= before + 2, 'finished sync runs');
  await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
  assert.equal((await button.innerText()).trim(), t('nav.sync'));
}

// 3. Both terminals added from the device page, then "Sync now": each punch
// of each terminal is stored once, a second press adds none, and the
// terminals' people are in the register under their own names.
export async function devices(world) {
  const { page, t, shop } = world;
  await page.getByTestId('setup-action').click();
  await page.locator('[data-device-page]').waitFor();
  await world.assertDirection('device page');
  await world.shot('device-empty');

  await connectTerminal(world, addresses.main, serials.main, { first: true });
  await world.dismissToasts();
  await connectTerminal(world, addresses.small, serials.small, { first: false });
  await world.dismissToasts();
  assert.deepEqual(
    await world.sql('SELECT serial, ip, port, enabled, sync_attendance, sync_users FROM managed_devices ORDER BY serial'),
    [
      { serial: serials.small, ip: addresses.small, port: world.sims.port, enabled: 1, sync_attendance: 1, sync_users: 1 },
      { serial: serials.main, ip: addresses.main, port: world.sims.port, enabled: 1, sync_attendance: 1, sync_users: 1 },
    ].sort((a, b) => a.serial.localeCompare(b.serial)),
  );
  await world.shot('devices-added');

  await syncNow(world);
  const expected = { [serials.main]: shop.punchCounts.main, [serials.small]: shop.punchCounts.small };
  assert.deepEqual(await punchesBySerial(world), expected);
  assert.deepEqual(
    await world.sql('SELECT device_serial, user_id, timestamp, COUNT(*) AS n FROM attendance GROUP BY device_serial, user_id, timestamp HAVING COUNT(*) > 1'),
    [],
  );
  // The fixture's faults arrived as the terminal holds them.
  assert.deepEqual(
    (await world.sql('SELECT timestamp FROM attendance WHERE user_id = $1 AND timestamp LIKE $2 ORDER BY timestamp', [shop.duplicate.user_id, `${shop.duplicate.date}%`])).map((row) => row.timestamp),
    [...shop.duplicate.times.map((time) => `${shop.duplicate.date} ${time}`), `${shop.duplicate.date} 17:03:00`],
  );
  await syncNow(world);
  assert.deepEqual(await punchesBySerial(world), expected, 'a second sync stores nothing twice');
  const runs = await world.sql('SELECT device_serial, status FROM device_sync_runs ORDER BY id DESC LIMIT 2');
  assert.deepEqual(runs.map((run) => run.status), ['success', 'success'], JSON.stringify(runs));
  await world.dismissToasts();
  await world.shot('synced');

  // The checklist moves on to its last step.
  await page.getByTestId('setup-hint').filter({ hasText: t('setup.review_hint') }).waitFor();

  await world.open('users');
  await page.locator('[data-users-page]').waitFor();
  const people = [...shop.staff.main, ...shop.staff.small];
  await page.locator('[data-users-count]').filter({ hasText: t('users.count', { count: people.length, total: people.length }) }).waitFor();
  world.facts.employees = Object.fromEntries(
    (await world.sql('SELECT uid, user_id, name FROM users WHERE deleted_at IS NULL')).map((row) => [row.user_id, { uid: row.uid, name: row.name }]),
  );
  // Rows are keyed by the program's own number for the employee.
  for (const { user_id, name } of people) {
    assert.equal(world.facts.employees[user_id]?.name, name, `employee ${user_id}`);
    await page.locator(`[data-user-id="${world.facts.employees[user_id].uid}"]`).getByText(name, { exact: true }).first().waitFor();
  }
  assert.equal(Object.keys(world.facts.employees).length, people.length);
  await world.assertDirection('register');
  await world.shot('register');
}

export const steps = [
  { name: 'first-start', run: firstStart },
  { name: 'settings', run: settings },
  { name: 'devices', run: devices },
];
