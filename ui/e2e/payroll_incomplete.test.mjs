// A missing check-out in last month's punches, brought in from a terminal
// simulator on 127.0.0.2 by the start-up sync: the payroll run names the
// punch whose hours are not counted among its warnings in either language, and the draft still saves. Real
// program and database, headless Chromium; screenshots in English and
// Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, isolated, noticeMark, openHostPage, sqlThroughPage, startHost, told, watchCommand } from './fixture.mjs';
import { addPay, chooseLastMonth, openPayroll, work_day } from './payroll_month.mjs';
import { startSimulators, terminalFixture, terminalPunch as punch, terminalUser as person } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const fixture = terminalFixture('SIM-P', {
  users: [person(1, '6', 'Amal Nasser'), person(2, '4', 'Badr Saleh')],
  punches: [
    punch(1, '6', `${work_day(3)} 09:00:00`, 0),
    punch(1, '6', `${work_day(3)} 17:00:00`, 1),
    // The check-out of the 4th is missing.
    punch(1, '6', `${work_day(4)} 09:00:00`, 0),
    punch(2, '4', `${work_day(3)} 09:00:00`, 0),
    punch(2, '4', `${work_day(3)} 17:00:00`, 1),
  ],
});
const timings = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 };
const shown = (date) => `${date.slice(8, 10)}/${date.slice(5, 7)}/${date.slice(0, 4)}`;

let simulators;
let host;
const contexts = [];

async function openRun(language) {
  const page = await openHostPage(host, contexts);
  await page.getByRole('button', { name: language === 'ar' ? 'العربية' : 'English' }).click();
  const previews = watchCommand(page, 'payroll_preview');
  await openPayroll(page);
  await chooseLastMonth(page);
  await previews.next(1);
  return page;
}

describe('a day left without its check-out in payroll', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
    host = await startHost();
    const page = await openHostPage(host, contexts);
    await page.context().addInitScript((values) => (window.__MORVANTA_TIMING__ = values), timings);
    await sqlThroughPage(page, host, 'INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [
      A,
      simulators.port,
      'en',
    ]);
    await page.reload();
    const runs = () => sqlThroughPage(page, host, "SELECT COUNT(*) AS n FROM device_sync_runs WHERE status = 'success'");
    while ((await runs())[0].n < 1) await page.waitForTimeout(100);
    for (const { uid } of await sqlThroughPage(page, host, 'SELECT uid FROM users')) await addPay(page, host, uid, { hourly: 5000 });
    await closeContexts(contexts);
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
    await simulators?.stop();
  });

  test('Arabic: the same warning, told in Arabic', async () => {
    const page = await openRun('ar');
    assert.equal(
      (await page.locator('[data-issue="incomplete_days"]').innerText()).trim(),
      `${isolated('Amal Nasser')} (6): بصمة بلا بصمة مقابلة في ${shown(work_day(4))} 9:00 ص — لم تُحتسب ساعات لهذه البصمات`,
    );
    await page.screenshot({ path: resolve(artifacts, 'payroll-incomplete-ar.png') });
    await closeContexts(contexts);
  });

  test('English: the warning names the punch; the draft saves', async () => {
    const page = await openRun('en');
    const issue = page.locator('[data-issue="incomplete_days"]');
    assert.equal(
      (await issue.innerText()).trim(),
      `Amal Nasser (6): a punch without its pair at ${shown(work_day(4))} 9:00 AM — no hours counted for those punches`,
    );
    assert.equal(await page.locator('[data-issues]').getAttribute('data-issues'), 'warnings');
    await page.screenshot({ path: resolve(artifacts, 'payroll-incomplete-en.png') });
    await page.locator('[data-save-draft]').click();
    const saving = noticeMark(page);
    await page.locator('[data-confirm-save]').click();
    await told(page, 'Draft saved:', { since: saving });
    await closeContexts(contexts);
  });
});
