// A terminal switched off while the program holds its connection: "Sync now"
// reports the failure in the terminal's own words and the shell drops the
// connection at once, as the heartbeat does after its missed pings. Real
// program and database, a terminal simulator on 127.0.0.2 (the scan is held
// to it), headless Chromium; screenshots in English and Arabic go to
// ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, dismissToasts, openHostPage, sqlThroughPage, startHost } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const A = '127.0.0.2';
const fixture = terminalFixture('SIM-O', {
  punches: [{ uid: 1, user_id: '1001', timestamp: '2026-03-02 08:01:00', status: 1, punch: 0 }],
});
// Neither the heartbeat nor the automatic sync runs during a case: what the
// shell shows after "Sync now" comes from the pass alone.
const timings = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000, reconnectAttempts: 1, reconnectBaseMs: 50, reconnectMaxMs: 50, syncRetryDelayMs: 50 };

const texts = {
  en: { failed: 'Sync failed: Connection refused. Check the IP address and ensure the device is powered on.', connected: 'Connected', lost: 'Connection to the device was lost' },
  ar: { failed: 'تعذّرت المزامنة: رُفض الاتصال. تحقّق من عنوان IP وتأكّد من تشغيل الجهاز.', connected: 'متصل', lost: 'انقطع الاتصال بالجهاز' },
};

let simulators;
let host;
const contexts = [];

describe('a terminal switched off', { timeout: 180_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
    host = await startHost({ scanHosts: [A] });
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
    await simulators?.stop();
  });

  for (const [locale, language] of [
    ['en-US', 'en'],
    ['ar-EG', 'ar'],
  ]) {
    test(`${language}: "Sync now" reports the failure and the pill leaves "connected" at once`, async () => {
      await closeContexts(contexts);
      await simulators.restart(A, fixture);
      const page = await openHostPage(host, contexts, { locale });
      await page.context().addInitScript((values) => (window.__MORVANTA_TIMING__ = values), timings);
      await sqlThroughPage(page, host, 'INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [
        A,
        simulators.port,
        language,
      ]);
      const [{ n: runsBefore }] = await sqlThroughPage(page, host, "SELECT COUNT(*) AS n FROM device_sync_runs WHERE status = 'success'");
      await page.reload();
      const chip = page.getByTestId('sync-chip');
      // The start-up pass has ended.
      const finished = () => sqlThroughPage(page, host, "SELECT COUNT(*) AS n FROM device_sync_runs WHERE status = 'success'");
      while ((await finished())[0].n < runsBefore + 1) await page.waitForTimeout(100);
      await chip.and(page.locator('[data-tone="success"]')).waitFor();
      await page.getByTestId('sync-now').and(page.locator(':not([disabled])')).waitFor();
      await dismissToasts(page);

      await simulators.at(A).stop();
      await page.getByTestId('sync-now').click();
      await page.getByTestId('toast').filter({ hasText: texts[language].failed }).waitFor();
      await page.getByTestId('connection-lost-banner').filter({ hasText: texts[language].lost }).waitFor();
      assert.equal(await page.getByTestId('toast').filter({ hasText: /Synced|تمت المزامنة/ }).count(), 0);
      assert.ok(!(await chip.textContent()).includes(texts[language].connected), await chip.textContent());
      await page.screenshot({ path: resolve(artifacts, `terminal-off-sync-${language}.png`) });
    });
  }
});
