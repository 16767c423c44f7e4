// The sync of all terminals on the loopback host: real program, real
// database, three terminal simulators on 127.0.0.2, .3 and .4 at one port,
// headless Chromium. Screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { clearDerivedTables, closeContexts, noticeMark, noticesSince, openHostPage, sqlThroughPage, startHost, told } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const B = '127.0.0.3';
const C = '127.0.0.4';

const fixtures = {
  [A]: terminalFixture('SIM-A', {
    punches: [
      { uid: 1, user_id: '1001', timestamp: '2026-03-02 08:01:00', status: 1, punch: 0 },
      { uid: 1, user_id: '1001', timestamp: '2026-03-02 16:02:00', status: 1, punch: 1 },
      { uid: 1, user_id: '1001', timestamp: '2026-03-03 08:03:00', status: 1, punch: 0 },
    ],
  }),
  [B]: terminalFixture('SIM-B', {
    punches: [
      { uid: 1, user_id: '2001', timestamp: '2026-03-02 09:00:00', status: 1, punch: 0 },
      { uid: 1, user_id: '2001', timestamp: '2026-03-02 17:00:00', status: 1, punch: 1 },
    ],
  }),
  // The terminal at .4 is not the one stored for that address.
  [C]: terminalFixture('SIM-OTHER', {
    punches: [{ uid: 1, user_id: '3001', timestamp: '2026-03-02 10:00:00', status: 1, punch: 0 }],
  }),
};

let host;
let simulators;
const contexts = [];

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

const openPage = (options = {}) => openHostPage(host, contexts, { viewport: { width: 1280, height: 800 }, ...options });

// Managed terminals in list order C, A, B (by name), users off; employees
// 101 and 102 mapped from the terminal numbers 1001 on A and 2001 on B.
async function seed(page) {
  await clearDerivedTables(page, host);
  for (const table of ['device_sync_runs', 'device_user_mappings', 'managed_devices', 'attendance', 'users']) {
    await sql(page, `DELETE FROM ${table}`);
  }
  for (const [uid, user_id, name] of [
    [1, '101', 'Amal Nasser'],
    [2, '102', 'Basem Fahmy'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, needs_push, updated_at) VALUES ($1, $2, $3, 0, 0, datetime('now'))", [
      uid,
      user_id,
      name,
    ]);
  }
  for (const [serial, ip, name] of [
    ['SIM-C', C, 'Cellar'],
    ['SIM-A', A, 'Entrance'],
    ['SIM-B', B, 'Kitchen'],
  ]) {
    await sql(
      page,
      'INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $2, $3, $4, 0, 1, 1, 0)',
      [serial, name, ip, simulators.port],
    );
  }
  for (const [serial, device_user_id, uid] of [
    ['SIM-A', '1001', 1],
    ['SIM-B', '2001', 2],
  ]) {
    await sql(
      page,
      "INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status, match_method) VALUES ($1, 1, $2, $3, 'linked', 'exact_user_id')",
      [serial, device_user_id, uid],
    );
  }
}

async function enableOnly(page, ...serials) {
  await sql(page, `UPDATE managed_devices SET enabled = CASE WHEN serial IN (${serials.map((_, n) => `$${n + 1}`).join(', ')}) THEN 1 ELSE 0 END`, serials);
}

async function runPalette(page, label) {
  await page.keyboard.press('Control+k');
  const input = page.getByTestId('command-palette').getByRole('combobox');
  await input.waitFor();
  await input.fill(label);
  await page.getByTestId('command-palette').getByRole('option', { name: new RegExp(label) }).first().click();
}

const finishedRuns = async (page) =>
  Number((await sql(page, 'SELECT COUNT(*) AS n FROM device_sync_runs WHERE finished_at IS NOT NULL'))[0].n);

// A pass is over when each of its terminals has its run finished and the
// busy flag has dropped: the sidebar's button is back (every pass here ends
// on a terminal that answered, so one is connected) and enabled.
async function syncAll(page, terminals, how = () => runPalette(page, 'Sync all devices')) {
  const before = await finishedRuns(page);
  await how();
  for (;;) {
    if ((await finishedRuns(page)) >= before + terminals) break;
    await page.waitForTimeout(100);
  }
  await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
}

const runsBySerial = async (page) =>
  Object.fromEntries(
    (await sql(page, 'SELECT device_serial, status, attendance_pulled, error FROM device_sync_runs ORDER BY id')).map((run) => [
      run.device_serial,
      run,
    ]),
  );

const stored = (page, serial) =>
  sql(page, 'SELECT user_id, source_user_id, timestamp FROM attendance WHERE device_serial = $1 ORDER BY timestamp', [serial]);

// The notifications the page showed since the mark `since`.
const toastTexts = (page, since) =>
  noticesSince(page, since)
    .filter((notice) => notice.shown === 'toast')
    .map((notice) => notice.text);

describe('sync of all terminals', () => {
  before(async () => {
    host = await startHost();
    simulators = await startSimulators([A, B, C].map((address) => ({ address, fixture: fixtures[address] })));
  });

  // An earlier case's window left open would go on syncing in its own
  // language (its automatic sync passes) while the next case counts runs.
  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await simulators?.stop();
    await host?.stop();
  });

  for (const [locale, name, command, attention, toast, mismatch] of [
    [
      'en-US',
      'en',
      'Sync all devices',
      'Needs attention',
      'Synced with 1 device(s) needing attention',
      'The device at this address has a different serial number.',
    ],
    [
      'ar-EG',
      'ar',
      'مزامنة جميع الأجهزة',
      'يحتاج إلى انتباه',
      'تمت المزامنة، والأجهزة التي تحتاج إلى انتباه: 1',
      'الجهاز الموجود على هذا العنوان يحمل رقمًا تسلسليًا مختلفًا.',
    ],
  ]) {
    test(`palette "Sync all devices" (${name}): the mapped punches stored, the stranger failed, the others synced`, async () => {
      const page = await openPage({ locale });
      await seed(page);
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      const syncing = noticeMark(page);
      await syncAll(page, 3, () => runPalette(page, command));

      const runs = await runsBySerial(page);
      assert.equal(runs['SIM-A'].status, 'success');
      assert.equal(runs['SIM-B'].status, 'success');
      assert.equal(runs['SIM-C'].status, 'failed');
      assert.equal(runs['SIM-C'].error, mismatch);
      assert.deepEqual(
        (await stored(page, 'SIM-A')).map((row) => [row.user_id, row.source_user_id]),
        [
          ['101', '1001'],
          ['101', '1001'],
          ['101', '1001'],
        ],
      );
      assert.deepEqual(
        (await stored(page, 'SIM-B')).map((row) => row.user_id),
        ['102', '102'],
      );
      assert.deepEqual(await stored(page, 'SIM-OTHER'), []);
      assert.deepEqual(await stored(page, 'SIM-C'), []);

      await told(page, toast, { since: syncing });
      assert.equal(await page.getByTestId('sync-chip-text').innerText(), attention);
      await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
      await page.screenshot({ path: `${artifacts}/sync-attention-${name}.png` });
    });
  }

  for (const [locale, name, command, syncNow, syncing, ready] of [
    ['en-US', 'en', 'Sync all devices', 'Sync now', 'Syncing...', 'Up to date'],
    ['ar-EG', 'ar', 'مزامنة جميع الأجهزة', 'مزامنة الآن', 'جارٍ المزامنة...', 'محدّث'],
  ]) {
    test(`"Sync now" (${name}) says "Syncing..." while a late terminal answers`, async () => {
      const page = await openPage({ locale });
      await seed(page);
      await enableOnly(page, 'SIM-A', 'SIM-B');
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await syncAll(page, 2, () => runPalette(page, command));
      const button = page.getByTestId('sync-now');
      await button.waitFor();

      // B answers its connection only once the button has been looked at, however long that takes.
      await simulators.restart(B, { ...fixtures[B], faults: [{ command: 1000, kind: 'held', times: -1 }] });
      try {
        await syncAll(page, 2, async () => {
          await button.click();
          await page.waitForFunction(
            (text) => document.querySelector('[data-testid="sync-now"]')?.textContent?.includes(text),
            syncing,
          );
          assert.equal(await button.isDisabled(), true);
          await page.screenshot({ path: `${artifacts}/sync-now-busy-${name}.png` });
          simulators.at(B).release();
        });
        assert.equal((await button.innerText()).trim(), syncNow);
        assert.equal(await page.getByTestId('sync-chip-text').innerText(), ready);
      } finally {
        await simulators.restart(B, fixtures[B]);
      }
    });
  }

  test('both switches off: the terminal is visited, its run "success" with zero counts', async () => {
    const page = await openPage();
    await seed(page);
    await enableOnly(page, 'SIM-A');
    await sql(page, "UPDATE managed_devices SET sync_attendance = 0, sync_users = 0 WHERE serial = 'SIM-A'");
    const syncing = noticeMark(page);
    await syncAll(page, 1);
    const runs = await runsBySerial(page);
    assert.deepEqual(
      { status: runs['SIM-A'].status, pulled: runs['SIM-A'].attendance_pulled },
      { status: 'success', pulled: 0 },
    );
    assert.deepEqual(await stored(page, 'SIM-A'), []);
    assert.deepEqual(toastTexts(page, syncing), []);
  });

  test('a never-stored punch of a finalized period: "partial" with its text, the rest stored', async () => {
    const page = await openPage();
    await seed(page);
    await enableOnly(page, 'SIM-A');
    const december = { uid: 1, user_id: '1001', timestamp: '2025-12-15 08:00:00', status: 1, punch: 0 };
    await simulators.restart(A, { ...fixtures[A], punches: [december, ...fixtures[A].punches] });
    await sql(page, "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('December', '2025-12-01', '2025-12-31', 'finalized')");
    try {
      const syncing = noticeMark(page);
      await syncAll(page, 1);
      const runs = await runsBySerial(page);
      assert.equal(runs['SIM-A'].status, 'partial');
      assert.equal(runs['SIM-A'].error, '1 punch dated in a finalized payroll period was not stored');
      assert.equal(runs['SIM-A'].attendance_pulled, 4);
      assert.deepEqual(
        (await stored(page, 'SIM-A')).map((row) => row.timestamp),
        ['2026-03-02 08:01:00', '2026-03-02 16:02:00', '2026-03-03 08:03:00'],
      );
      await told(page, 'Synced with 1 device(s) needing attention', { since: syncing });
    } finally {
      await simulators.restart(A, fixtures[A]);
    }
  });
});
