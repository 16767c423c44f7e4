// The device page on the loopback host: real program and database, three
// terminal simulators on 127.0.0.2, .3 and .10 at one port (the scan is held
// to those hosts), headless Chromium. Screenshots of its cards and dialogs in
// English and Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { isDeepStrictEqual } from 'node:util';
import { dismissToasts, noticeMark, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const B = '127.0.0.3';
const C = '127.0.0.10';
const UNLOCK = 31;
const SET_CLOCK = 202;
const PREPARE_BUFFER = 1503;

const punch = (user_id, timestamp) => ({ uid: 1, user_id, timestamp, status: 1, punch: 0 });
const fixtures = {
  // The first unlock opens the door; every later one is refused as by a
  // terminal without a door relay.
  [A]: terminalFixture('SIM-A', {
    punches: [punch('1001', '2026-03-02 08:01:00'), punch('1001', '2026-03-02 16:02:00'), punch('1001', '2026-03-03 08:00:00')],
    faults: [{ command: UNLOCK, kind: 'code', code: 4999, skip: 1, times: -1 }],
  }),
  [B]: terminalFixture('SIM-B', { punches: [punch('2001', '2026-03-02 09:00:00'), punch('2001', '2026-03-02 17:00:00')] }),
  [C]: terminalFixture('SIM-C', { punches: [punch('3001', '2026-03-02 10:00:00')] }),
};

// No background pass or heartbeat during the test: every terminal request
// is one the test caused.
const timings = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 };

let host;
let simulators;
let context;
let page;

const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
// Was the owner told `text` (of `kind`) after the mark `since`.
const toast = (text, since, kind = null) => told(page, text, { since, kind });
const row = (serial) => page.locator(`[data-managed-device="${serial}"]`);
const badge = (state) => page.locator(`[data-connection-badge="${state}"]`);
const shot = (name) => page.screenshot({ path: `${artifacts}/device-${name}.png` });
const requestCount = (address) => simulators.at(address).requests().length;

const clearToasts = () => dismissToasts(page);

// Waits for a query to read `expected`; after a long while it fails with what
// it read last.
async function waitForRows(query, expected, values = []) {
  for (const start = Date.now(); ; ) {
    const rows = await sql(query, values);
    if (isDeepStrictEqual(rows, expected)) return;
    if (Date.now() - start > 30_000) assert.deepEqual(rows, expected, query);
    await page.waitForTimeout(100);
  }
}

// The terminal's clock as the simulator keeps it (the terminal's packed
// local time), as a local Date.
function unpack(packed) {
  const second = packed % 60;
  const minute = Math.floor(packed / 60) % 60;
  const hour = Math.floor(packed / 3600) % 24;
  const days = Math.floor(packed / 86400);
  return new Date(2000 + Math.floor(days / 372), Math.floor(days / 31) % 12, (days % 31) + 1, hour, minute, second);
}

async function connectFromRow(serial) {
  await row(serial).getByRole('button', { name: /^(Connect|اتصال)$/ }).click();
  await row(serial).locator('[data-row-connected]').waitFor();
  await page.locator(`[data-info="device.info.serial"]:text-is("${serial}")`).waitFor();
}

async function pressTabUntil(selector) {
  for (let step = 0; step < 60; step++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((wanted) => document.activeElement?.matches(wanted) ?? false, selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

async function openPalette(text) {
  await page.keyboard.press('Control+k');
  const palette = page.getByTestId('command-palette');
  await palette.getByRole('combobox').fill(text);
  return palette;
}

async function paletteDisabled(id) {
  const item = page.getByTestId('command-palette').locator(`[data-command-id="${id}"]`);
  await item.waitFor();
  return (await item.getAttribute('aria-disabled')) === 'true';
}

describe('device page', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([A, B, C].map((address) => ({ address, fixture: fixtures[address] })));
    host = await startHost({ scanHosts: [A, B, C] });
    context = await startBrowser({ viewport: { width: 1280, height: 1700 } });
    await context.addInitScript((values) => {
      window.__MORVANTA_TIMING__ = values;
    }, timings);
    page = await context.newPage();
    await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
    await page.getByTestId('workspace').waitFor();
    // A terminal managed before, whose last sync could not match one of its users.
    await sql(
      "INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users, last_sync_status, last_sync_error) VALUES ('SIM-B', 'Kitchen', '127.0.0.30', $1, 0, 1, 1, 0, 'partial', '1 user needs review')",
      [simulators.port],
    );
    await sql("INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES (1, '101', 'Amal Nasser', 0, 0, datetime('now'))");
    await sql(
      "INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status, match_method) VALUES ('SIM-B', 5, '2005', NULL, 'needs_review', 'none')",
    );
  });

  after(async () => {
    await context?.close();
    await host?.stop();
    await simulators?.stop();
  });

  test('reached from the sidebar under the policy; without a saved connection the defaults, and nothing connects', async () => {
    await page.locator('[data-page-entry="device"]').click();
    await page.locator('[data-device-page]').waitFor();
    assert.equal(await page.locator('#device-ip').inputValue(), '192.168.1.201');
    assert.equal(await page.locator('#device-port').inputValue(), '4370');
    assert.equal(await page.locator('#device-password').inputValue(), '0');
    assert.equal(await page.locator('#device-password').getAttribute('type'), 'password');
    await badge('disconnected').waitFor();
    await row('SIM-B').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual([A, B, C].map(requestCount), [0, 0, 0]);
    await shot('disconnected-en');
  });

  test('an address with leading zeros reaches .10, and the plain form is stored', async () => {
    await page.locator('#device-ip').fill('192.168.1');
    await page.locator('[data-connect]').click();
    await page.locator('[data-form-error]').filter({ hasText: 'Enter a valid IP address, e.g. 192.168.1.201' }).waitFor();
    await page.locator('#device-ip').fill(' 127.000.000.010 ');
    await page.locator('#device-port').fill(String(simulators.port));
    const connecting = noticeMark(page);
    await page.locator('[data-connect]').click();
    await badge('connected').waitFor();
    await toast('Connected to Door SIM-C', connecting);
    assert.ok(requestCount(C) > 0);
    assert.deepEqual([A, B].map(requestCount), [0, 0]);
    await waitForRows('SELECT ip FROM connection_config WHERE id = 1', [{ ip: C }]);
    assert.deepEqual(await sql("SELECT ip FROM managed_devices WHERE serial = 'SIM-C'"), [{ ip: C }]);
    await page.locator('[data-disconnect]').click();
    await badge('disconnected').waitFor();
    await clearToasts();
  });

  test('Find device lists the three; a found one connects with the form’s port and is listed Connected', async () => {
    // The saved connection filled the form with the simulators' port.
    assert.equal(await page.locator('#device-port').inputValue(), String(simulators.port));
    await page.locator('[data-connect-card] [data-find-device]').click();
    await page.locator('[data-found]').nth(2).waitFor();
    assert.deepEqual((await page.locator('[data-found]').evaluateAll((items) => items.map((item) => item.dataset.found))).sort(), [A, C, B].sort());
    await shot('found-en');
    await page.locator(`[data-found="${A}"]`).getByRole('button', { name: 'Connect' }).click();
    await row('SIM-A').locator('[data-row-connected]').waitFor();
    await page.locator('[data-info-card]').waitFor();
    assert.equal(await page.locator('[data-info="device.info.serial"]').innerText(), 'SIM-A');
    assert.equal(await page.locator('[data-info="device.info.platform"]').innerText(), 'ZMM220_TFT');
    assert.deepEqual(await sql("SELECT ip, port FROM managed_devices WHERE serial = 'SIM-A'"), [{ ip: A, port: simulators.port }]);
    await clearToasts();
    await shot('connected-en');
  });

  test('Enabled off only arms the confirmation; Cancel keeps the row, Confirm disables it; switches and location are stored', async () => {
    const item = row('SIM-C');
    const enabled = item.locator('[data-switch="enabled"]');
    await enabled.click();
    await item.locator('[data-confirm-disable]').waitFor();
    assert.equal(await enabled.getAttribute('aria-checked'), 'true');
    assert.equal(await enabled.isDisabled(), true);
    await shot('confirm-disable-en');
    await item.getByRole('button', { name: 'Cancel' }).click();
    await item.locator('[data-confirm-disable]').waitFor({ state: 'detached' });
    assert.deepEqual(await sql("SELECT enabled FROM managed_devices WHERE serial = 'SIM-C'"), [{ enabled: 1 }]);
    await enabled.click();
    const disabling = noticeMark(page);
    await item.getByRole('button', { name: 'Confirm' }).click();
    await toast('Device disabled', disabling);
    await waitForRows("SELECT enabled FROM managed_devices WHERE serial = 'SIM-C'", [{ enabled: 0 }]);
    // The switch shows the stored row once the list is read again, after the
    // toast: pressed before then it still stands on, and arms the question again.
    await item.locator('[data-switch="enabled"][aria-checked="false"]').waitFor();
    await enabled.click();
    await waitForRows("SELECT enabled FROM managed_devices WHERE serial = 'SIM-C'", [{ enabled: 1 }]);
    await item.locator('[data-switch="sync_attendance"]').click();
    await item.locator('[data-switch="sync_users"]').click();
    await item.locator('[data-location]').fill('  Back office ');
    await item.locator('[data-location]').press('Tab');
    await waitForRows("SELECT sync_attendance, sync_users, location FROM managed_devices WHERE serial = 'SIM-C'", [
      { sync_attendance: 0, sync_users: 0, location: 'Back office' },
    ]);
    await clearToasts();
  });

  test('the editor refuses 192.168.1.256 and saves the plain form of an address', async () => {
    const item = row('SIM-B');
    await item.getByRole('button', { name: 'Edit connection' }).click();
    const ip = page.locator('#managed-ip-SIM-B');
    await ip.fill('192.168.1.256');
    await item.getByRole('button', { name: 'Save' }).click();
    await item.locator('[data-editor-error]').filter({ hasText: 'Enter a valid IP address' }).waitFor();
    await shot('editor-en');
    await ip.fill('127.000.000.003');
    const saving = noticeMark(page);
    await item.getByRole('button', { name: 'Save' }).click();
    await toast('Connection saved', saving);
    await waitForRows("SELECT ip FROM managed_devices WHERE serial = 'SIM-B'", [{ ip: B }]);
    await item.locator('[data-connection-editor]').waitFor({ state: 'detached' });
    await clearToasts();
  });

  test('a partial row shows the review; Link waits for an employee and settles the mapping', async () => {
    const review = row('SIM-B').locator('[data-identity-review]');
    await review.getByRole('button', { name: 'Review identities' }).click();
    const line = review.locator('[data-review-line="5"]');
    await line.waitFor();
    const link = line.getByRole('button', { name: 'Link' });
    assert.equal(await link.isDisabled(), true);
    await line.getByRole('combobox', { name: 'Choose an employee' }).click();
    await page.getByRole('option', { name: 'Amal Nasser · 101' }).click();
    await shot('review-en');
    const linking = noticeMark(page);
    await link.click();
    await toast('Identity linked', linking);
    await review.locator('[data-review-empty]').waitFor();
    assert.deepEqual(await sql("SELECT canonical_uid, status FROM device_user_mappings WHERE device_serial = 'SIM-B' AND device_uid = 5"), [
      { canonical_uid: 1, status: 'linked' },
    ]);
    await clearToasts();
  });

  test('Sync Time sets the terminal clock to the local time', async () => {
    const before = Date.now();
    const syncing = noticeMark(page);
    await page.locator('[data-action="sync-time"]').click();
    await toast('Device time synced', syncing);
    const clock = unpack(simulators.at(A).state().clock).getTime();
    // The text is whole seconds of the computer's local time when the button ran.
    assert.ok(clock >= Math.floor(before / 1000) * 1000 - 1000 && clock <= Date.now(), `${new Date(clock)} vs ${new Date(before)}`);
    await clearToasts();
  });

  test('Unlock runs at once; after a refusal (4999) the button is disabled with its tooltip', async () => {
    const unlocking = noticeMark(page);
    await page.locator('[data-action="unlock"]').click();
    await toast('Door unlocked', unlocking);
    assert.equal(simulators.at(A).state().unlocks, 1);
    const refusing = noticeMark(page);
    await page.locator('[data-action="unlock"]').click();
    await toast('The device rejected the command', refusing, 'error');
    const wrapper = page.locator('[data-unlock-unsupported]');
    await wrapper.waitFor();
    assert.equal(await wrapper.locator('[data-action="unlock"]').isDisabled(), true);
    await wrapper.hover();
    await page.getByText('This device does not support unlocking').waitFor();
    await clearToasts();
    await shot('unlock-unsupported-en');
    await page.mouse.move(0, 0);
  });



  test('Clear log opens at 0, shows the fetched count, and Confirm empties the terminal naming that count', async () => {
    // Every text the question shows, from the moment it opens.
    await page.evaluate(() => {
      window.__clearTexts = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-clear-log-question]')?.textContent;
        if (text && window.__clearTexts.at(-1) !== text) window.__clearTexts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.locator('[data-action="clear-log"]').click();
    const dialog = page.locator('[data-clear-log-dialog]');
    await dialog.getByText('Permanently delete 3 attendance record(s) from the device?').waitFor();
    const texts = await page.evaluate(() => window.__clearTexts);
    assert.match(texts[0], /delete 0 attendance/);
    await shot('clear-log-en');
    const clearing = noticeMark(page);
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await toast('Deleted 3 attendance record(s) from the device', clearing);
    assert.equal(simulators.at(A).state().punches, 0);
    assert.equal(simulators.at(B).state().punches, 2);
    await clearToasts();
  });

  test('a pass that ends on another terminal while the clear-log question is open makes Confirm clear nothing', async () => {
    // A again as its fixture made it, with its three punches.
    await simulators.restart(A, fixtures[A]);
    await connectFromRow('SIM-A');
    await clearToasts();
    await sql("UPDATE managed_devices SET enabled = CASE WHEN serial IN ('SIM-A', 'SIM-B') THEN 1 ELSE 0 END");
    const runs = async () => Number((await sql('SELECT COUNT(*) AS n FROM device_sync_runs WHERE finished_at IS NOT NULL'))[0].n);
    const finished = await runs();
    await page.locator('[data-action="clear-log"]').click();
    const dialog = page.locator('[data-clear-log-dialog]');
    await dialog.getByText('Permanently delete 3 attendance record(s) from the device?').waitFor();
    // The dialog covers the page: the pass is started as a background one would be.
    // The question may show the earlier count before this one is read: the
    // pass can start once the count is in and the busy flag is down.
    await page.waitForFunction(() => document.querySelector('[data-sync-all]')?.disabled === false);
    await page.evaluate(() => document.querySelector('[data-sync-all]').click());
    while ((await runs()) < finished + 2) await page.waitForTimeout(100);
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
    await row('SIM-B').locator('[data-row-connected]').waitFor();
    const confirming = noticeMark(page);
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await toast('Device not connected', confirming, 'error');
    assert.equal(simulators.at(A).state().punches, 3);
    assert.equal(simulators.at(B).state().punches, 2);
    await clearToasts();
  });

  test('while a late terminal holds a pass, an action and Connect say a sync is in progress, sending nothing', async () => {
    // B keeps its answer to the read until the test has acted, however long that takes.
    await simulators.restart(B, { ...fixtures[B], faults: [{ command: PREPARE_BUFFER, kind: 'held', times: -1 }] });
    const sent = Object.fromEntries([A, B, C].map((address) => [address, requestCount(address)]));
    await page.locator('[data-sync-all]').click();
    // B, the last of the pass, is read.
    while (!simulators.at(B).requests().slice(sent[B]).some((request) => request.command === PREPARE_BUFFER)) await page.waitForTimeout(50);
    const afterA = requestCount(A);
    const acting = noticeMark(page);
    await page.locator('[data-action="sync-time"]').click();
    await toast('A sync is already in progress', acting);
    await clearToasts();
    const connecting = noticeMark(page);
    await row('SIM-C').getByRole('button', { name: 'Connect', exact: true }).click();
    await toast('A sync is already in progress', connecting);
    assert.equal((await page.locator('[data-figure="status"]').innerText()).trim(), 'Syncing');
    assert.equal(requestCount(A), afterA);
    assert.equal(requestCount(C), sent[C]);
    assert.ok(!simulators.at(B).requests().slice(sent[B]).some((request) => request.command === SET_CLOCK));
    simulators.at(B).release();
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
    await simulators.restart(B, fixtures[B]);
    await clearToasts();
  });

  test('the palette entries follow the connection', async () => {
    await connectFromRow('SIM-A');
    await clearToasts();
    let palette = await openPalette('device');
    assert.deepEqual(
      [await paletteDisabled('device-connect'), await paletteDisabled('device-disconnect'), await paletteDisabled('device-find')],
      [true, false, true],
    );
    await palette.locator('[data-command-id="device-disconnect"]').click();
    await badge('disconnected').waitFor();
    palette = await openPalette('device');
    assert.deepEqual(
      [await paletteDisabled('device-connect'), await paletteDisabled('device-disconnect'), await paletteDisabled('device-find')],
      [false, true, false],
    );
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    await clearToasts();
  });

  test('in Arabic, by keyboard: find, connect, the cards and the dialogs', async () => {
    await page.getByTestId('sidebar-footer').getByRole('group').getByRole('button').nth(1).click();
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await page.locator('[data-connect-card]').getByRole('heading', { name: 'الاتصال بجهاز' }).waitFor();
    await shot('disconnected-ar');
    await page.locator('#device-ip').focus();
    await pressTabUntil('[data-connect-card] [data-find-device]');
    await page.keyboard.press('Enter');
    await page.locator('[data-found]').nth(2).waitFor();
    await shot('found-ar');
    await pressTabUntil(`[data-found="${A}"] button`);
    await page.keyboard.press('Enter');
    await row('SIM-A').locator('[data-row-connected]').waitFor();
    await clearToasts();
    await shot('connected-ar');
    await page.locator('[data-action="sync-time"]').focus();
    await pressTabUntil('[data-action="clear-log"]');
    await page.keyboard.press('Enter');
    const dialog = page.locator('[data-clear-log-dialog]');
    await dialog.getByText('حذف 3 من سجلات الحضور من الجهاز نهائيًا؟').waitFor();
    await shot('clear-log-ar');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await pressTabUntil('[data-action="reboot"]');
    await page.keyboard.press('Enter');
    await page.locator('[data-reboot-dialog]').waitFor();
    await shot('reboot-ar');
    await page.keyboard.press('Escape');
    await page.locator('[data-reboot-dialog]').waitFor({ state: 'detached' });
    await row('SIM-B').getByRole('button', { name: 'تعديل الاتصال' }).click();
    await page.locator('#managed-ip-SIM-B').fill('1.2.3');
    await row('SIM-B').getByRole('button', { name: 'حفظ' }).click();
    await row('SIM-B').locator('[data-editor-error]').filter({ hasText: 'أدخل عنوان IP صالحًا' }).waitFor();
    await shot('editor-ar');
    await row('SIM-B').getByRole('button', { name: 'إلغاء' }).click();
  });

  test('Reboot asks, then restarts the terminal', async () => {
    await page.getByTestId('sidebar-footer').getByRole('group').getByRole('button').nth(0).click();
    await page.waitForFunction(() => document.documentElement.dir === 'ltr');
    await page.locator('[data-action="reboot"]').click();
    const dialog = page.locator('[data-reboot-dialog]');
    await dialog.waitFor();
    assert.equal(simulators.at(A).state().restarts, 0);
    await shot('reboot-en');
    const rebooting = noticeMark(page);
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await toast('The device is restarting', rebooting);
    assert.equal(simulators.at(A).state().restarts, 1);
  });
});
