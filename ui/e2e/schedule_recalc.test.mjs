// A night worker given a Night template in the scheduler: the template's save
// recalculates her attendance, so the stored sessions, the Sessions and Hours
// tabs, the hours export and the payroll preview read the same scheduled
// nights, and the sidebar's count of records to review follows the new plan. Punches come from a terminal
// simulator on 127.0.0.2 through the start-up sync; real program and
// database, headless Chromium; screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { closeContexts, dismissToasts, invokeThroughPage, noticeMark, openHostPage, queueDialogAnswers, sqlThroughPage, startHost, told, watchCommand } from './fixture.mjs';
import { dateField, typeDate } from './date_field.mjs';
import { startSimulators, terminalFixture, terminalUser as person } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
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

describe('a Night template for a night worker', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
    host = await startHost();
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
    await simulators?.stop();
  });

  test('saving the template recalculates: sessions, hours, the export, payroll and the sidebar count the two nights alike', async () => {
    const page = await openHostPage(host, contexts, { locale: 'en-US' });
    const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
    await page.context().addInitScript((values) => (window.__MORVANTA_TIMING__ = values), timings);
    await sql('INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [A, simulators.port, 'en']);
    await page.reload();
    while ((await sql("SELECT COUNT(*) AS n FROM device_sync_runs WHERE status = 'success'"))[0].n < 1) await page.waitForTimeout(100);
    const [{ uid }] = await sql("SELECT uid FROM users WHERE user_id = '6'");
    // Unscheduled, each night's punches fall on two business days: the
    // sidebar counts their exceptions.
    const badge = page.getByTestId('badge-anomalies');
    await badge.waitFor();
    // The dashboard lists the same count.
    await page.locator('[data-page-entry="dashboard"]').click();
    assert.match(await page.locator('[data-attention-item="records"]').innerText(), new RegExp(`^${await badge.innerText()} attendance records need review`));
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
    await typeDate(page, dateField(templates, 'Effective from'), '2026-03-02');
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

    // The sidebar's count reads the new plan: the nights pair, nothing is left to review.
    await badge.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('[data-templates-dialog]').waitFor({ state: 'detached' });
    await page.locator('[data-page-entry="dashboard"]').click();
    await page.locator('[data-attention-item], [data-attention-clear]').first().waitFor();
    assert.equal(await page.locator('[data-attention-item="records"]').count(), 0);

    // Sessions and Hours on screen, and the hours export, read the same two eight-hour nights.
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Attendance/ }).click();
    const sessions = page.locator('[data-view="sessions"] [data-row-id]');
    // The page pairs by the plan once it has read it.
    await page.waitForFunction(() => document.querySelectorAll('[data-view="sessions"] [data-row-id]').length === 2);
    assert.deepEqual(await sessions.locator('[data-session-hours]').allInnerTexts(), ['8h 0m', '8h 0m']);
    const rows_text = await sessions.allInnerTexts();
    // Newest first, each the Night shift from 10 PM to 6 AM.
    assert.deepEqual(
      rows_text.map((text) => text.split('\n').join(' ')),
      ['Nadia Fares 09/03/2026 Night 10:00 PM → 6:00 AM 8h 0m', 'Nadia Fares 02/03/2026 Night 10:00 PM → 6:00 AM 8h 0m'],
    );
    await page.screenshot({ path: resolve(artifacts, 'schedule-recalc-sessions-en.png') });

    await page.getByRole('tab', { name: 'Hours', exact: true }).click();
    const card = page.locator('[data-hours-card="6"]');
    await card.waitFor();
    assert.equal(await card.locator('[data-figure="total"]').innerText(), '16h 0m');
    await card.locator('[data-hours-card-toggle]').click();
    await card.locator('[data-hours-days]').waitFor();
    for (const date of ['2026-03-02', '2026-03-09']) {
      assert.match(await card.locator(`[data-hours-day="${date}"] [data-hours-text]`).innerText(), /^8h 0m/);
    }
    await page.screenshot({ path: resolve(artifacts, 'schedule-recalc-hours-en.png') });

    const path = join(host.home, 'Documents', 'night-hours.csv');
    await queueDialogAnswers(page, host, [path]);
    const exporting = noticeMark(page);
    await page.locator('[data-export-hours]').click();
    await told(page, 'Exported 2 rows', { since: exporting });
    await dismissToasts(page);
    const [header, ...rows] = readFileSync(path, 'utf8').slice(1).split('\n').map((line) => line.split(',').map((cell) => cell.replace(/^"|"$/g, '')));
    const column = (name) => header.indexOf(name);
    assert.deepEqual(
      rows.map((row) => [row[column('Date')], row[column('In')], row[column('Out')], row[column('Hours')]]),
      [
        ['2026-03-02', '2026-03-02 22:00:00', '2026-03-03 06:00:00', '8.00'],
        ['2026-03-09', '2026-03-09 22:00:00', '2026-03-10 06:00:00', '8.00'],
      ],
    );

    await page.getByRole('button', { name: 'العربية' }).click();
    await card.locator('[data-hours-days]').waitFor();
    await page.getByRole('tab', { name: 'الساعات', exact: true }).waitFor();
    await page.screenshot({ path: resolve(artifacts, 'schedule-recalc-hours-ar.png') });
    await page.getByRole('tab', { name: 'الجلسات', exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-view="sessions"] [data-row-id]').length === 2);
    await page.screenshot({ path: resolve(artifacts, 'schedule-recalc-sessions-ar.png') });
    await page.locator('[data-page-entry="scheduler"]').click();
    await page.locator(`[data-schedule-row="${uid}"] [role=rowheader]`).click();
    await templates.locator('[data-template="0"]').waitFor();
    await templates.evaluate((element) => Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)));
    await page.screenshot({ path: resolve(artifacts, 'schedule-recalc-template-ar.png') });
  });
});
