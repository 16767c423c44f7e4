// A night worker given a Night template in the scheduler: the template's save
// recalculates her attendance, so the stored sessions and timesheet, and the
// payroll preview, read the scheduled nights. Punches come from a terminal
// simulator on 127.0.0.2 through the start-up sync; real program and
// database, headless Chromium; screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, invokeThroughPage, openHostPage, sqlThroughPage, startHost, watchCommand } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const person = (uid, user_id, name) => ({ uid, user_id, name, privilege: 0, password: '', group_id: '1', card: 0 });
const punch = (timestamp, state) => ({ uid: 1, user_id: '6', timestamp, status: 1, punch: state });
// Two Monday nights, 22:00 to 06:00.
const fixture = terminalFixture('SIM-N', {
  users: [person(1, '6', 'Nadia Fares')],
  punches: [
    punch('2026-03-02 22:00:00', 0),
    punch('2026-03-03 06:00:00', 1),
    punch('2026-03-09 22:00:00', 0),
    punch('2026-03-10 06:00:00', 1),
  ],
});
const timings = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 };

let simulators;
let host;
const contexts = [];

describe('a Night template for a night worker', { timeout: 180_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
    host = await startHost();
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
    await simulators?.stop();
  });

  test('saving the template recalculates: sessions, timesheet and payroll count the two nights alike', async () => {
    const page = await openHostPage(host, contexts, { locale: 'en-US' });
    const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
    await page.context().addInitScript((values) => (window.__MORVANTA_TIMING__ = values), timings);
    await sql('INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [A, simulators.port, 'en']);
    await page.reload();
    while ((await sql("SELECT COUNT(*) AS n FROM device_sync_runs WHERE status = 'success'"))[0].n < 1) await page.waitForTimeout(100);
    const [{ uid }] = await sql("SELECT uid FROM users WHERE user_id = '6'");
    await invokeThroughPage(page, host, 'salary_history_add', {
      input: { user_id: uid, pay_mode: 'hourly', hourly_rate_cents: 5000, monthly_salary_cents: 0, effective_from: '2020-01-01', reason: 'Start' },
    });

    const recalculations = watchCommand(page, 'punchtally');
    await page.locator('[data-page-entry="scheduler"]').click();
    await page.locator(`[data-schedule-row="${uid}"] [role=rowheader]`).click();
    const templates = page.locator('[data-templates-dialog]');
    await templates.locator('[data-templates-empty]').waitFor();
    await templates.getByRole('combobox', { name: 'Shift' }).click();
    // The catalogue's own Night shift, 22:00 to 06:00.
    await page.getByRole('option', { name: 'Night', exact: true }).click();
    await templates.locator('input[name="effective-from"]').fill('2026-03-02');
    await templates.locator('[data-add-template]').click();
    const recalculation = await recalculations.next(1);
    assert.equal(recalculation.request.userId, '6');
    assert.ok(recalculation.request.fromDate <= '2026-03-02', recalculation.request.fromDate);
    assert.equal(recalculation.request.toDate, '2026-03-10');
    await page.screenshot({ path: resolve(artifacts, 'schedule-recalc-template-en.png') });

    // One eight-hour session per night, dated the evening it began.
    assert.deepEqual(await sql("SELECT work_date, duration_minutes FROM attendance_sessions WHERE user_id = '6' ORDER BY work_date"), [
      { work_date: '2026-03-02', duration_minutes: 480 },
      { work_date: '2026-03-09', duration_minutes: 480 },
    ]);
    const preview = await invokeThroughPage(page, host, 'payroll_preview', { startDate: '2026-03-01', endDate: '2026-03-31', adjustments: [], userIds: null });
    const entry = preview.entries.find((row) => row.user_id === uid);
    assert.equal(entry.minutes_regular + entry.minutes_overtime, 960);
    assert.deepEqual(preview.issues, []);

    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'العربية' }).click();
    await page.locator(`[data-schedule-row="${uid}"] [role=rowheader]`).click();
    await templates.locator('[data-template="0"]').waitFor();
    await templates.evaluate((element) => Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)));
    await page.screenshot({ path: resolve(artifacts, 'schedule-recalc-template-ar.png') });
  });
});
