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
import { closeContexts, dismissToasts, noticeMark, noticesSince, openHostPage, sqlThroughPage, startHost, told } from './fixture.mjs';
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
  en: {
    failed: 'Sync failed: Connection refused. Check the IP address and ensure the device is powered on.',
    connected: 'Connected',
    lost: 'Connection to the device was lost',
    retrying: 'Retrying automatically…',
    diagnose: 'Diagnose connection',
    reconnected: 'Reconnected to',
    gaveUp: 'Gave up reconnecting',
  },
  ar: {
    failed: 'تعذّرت المزامنة: رُفض الاتصال. تحقّق من عنوان IP وتأكّد من تشغيل الجهاز.',
    connected: 'متصل',
    lost: 'انقطع الاتصال بالجهاز',
    retrying: 'تجري إعادة المحاولة تلقائيًا…',
    diagnose: 'تشخيص الاتصال',
    reconnected: 'أُعيد الاتصال بـ',
    gaveUp: 'توقفت محاولات إعادة الاتصال',
  },
};

let simulators;
let host;
const contexts = [];

// The notifications the page showed since the mark `since`.
const toastTexts = (page, since) =>
  noticesSince(page, since)
    .filter((notice) => notice.shown === 'toast')
    .map((notice) => notice.text);

describe('a terminal switched off', { timeout: 600_000 }, () => {
  before(async () => {
    simulators = await startSimulators([{ address: A, fixture }]);
    host = await startHost({ scanHosts: [A] });
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
    await simulators?.stop();
  });

  // A page connected to the terminal, its start-up pass ended, with
  // `timings` set before it loaded.
  async function connectedPage(locale, language, timings) {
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
    // The start-up pass has ended.
    const finished = () => sqlThroughPage(page, host, "SELECT COUNT(*) AS n FROM device_sync_runs WHERE status = 'success'");
    while ((await finished())[0].n < runsBefore + 1) await page.waitForTimeout(100);
    await page.getByTestId('sync-chip').and(page.locator('[data-tone="success"]')).waitFor();
    await page.getByTestId('sync-now').and(page.locator(':not([disabled])')).waitFor();
    await dismissToasts(page);
    return page;
  }

  for (const [locale, language] of [
    ['en-US', 'en'],
    ['ar-EG', 'ar'],
  ]) {
    test(`${language}: "Sync now" reports the failure and the pill leaves "connected" at once`, async () => {
      const page = await connectedPage(locale, language, timings);
      const chip = page.getByTestId('sync-chip');
      const stopping = noticeMark(page);
      await simulators.at(A).stop();
      await page.getByTestId('sync-now').click();
      await told(page, texts[language].failed, { since: stopping });
      await page.getByTestId('connection-lost-banner').filter({ hasText: texts[language].lost }).waitFor();
      assert.deepEqual(toastTexts(page, stopping).filter((text) => /Synced|تمت المزامنة/.test(text)), []);
      assert.ok(!(await chip.textContent()).includes(texts[language].connected), await chip.textContent());
      await page.screenshot({ path: resolve(artifacts, `terminal-off-sync-${language}.png`) });
    });

    // The reconnection after the loss waits an hour before its second
    // attempt: only the series a failed diagnosis starts can bring the
    // terminal back.
    test(`${language}: a failed "Diagnose connection" keeps reconnecting, and the terminal back on is reconnected`, async () => {
      const page = await connectedPage(locale, language, { ...timings, reconnectAttempts: 3, reconnectBaseMs: 3_600_000, reconnectMaxMs: 3_600_000 });
      const stopping = noticeMark(page);
      await simulators.at(A).stop();
      await page.getByTestId('sync-now').click();
      await told(page, texts[language].retrying, { since: stopping });
      const banner = page.getByTestId('connection-lost-banner');

      // The diagnosis's own attempt goes through; every later connect waits
      // until the terminal is back on.
      let connects = 0;
      let switchedOn;
      let seriesAsked;
      const backOn = new Promise((resolvePromise) => (switchedOn = resolvePromise));
      const seriesConnect = new Promise((resolvePromise) => (seriesAsked = resolvePromise));
      await page.route('**/ipc/connect_device', async (route) => {
        connects += 1;
        if (connects > 1) {
          seriesAsked();
          await backOn;
        }
        await route.continue();
      });
      const diagnosing = noticeMark(page);
      await banner.getByRole('button', { name: texts[language].diagnose }).click();
      // The diagnosis's own answer: an error besides the pass's.
      await told(page, (text) => !text.toLowerCase().includes(texts[language].failed.split(':')[0].toLowerCase()), { since: diagnosing, kind: 'error' });
      await banner.getByRole('button', { name: texts[language].diagnose }).and(page.locator(':not([disabled])')).waitFor();
      await page.screenshot({ path: resolve(artifacts, `terminal-off-diagnosed-${language}.png`) });

      await seriesConnect;
      const reconnecting = noticeMark(page);
      await simulators.restart(A, fixture);
      switchedOn();
      await told(page, texts[language].reconnected, { since: reconnecting });
      await banner.waitFor({ state: 'detached' });
      await page.getByTestId('sync-chip').filter({ hasText: texts[language].connected }).waitFor();
      assert.equal(connects, 2);
      assert.deepEqual(toastTexts(page, stopping).filter((text) => text.includes(texts[language].gaveUp)), []);
      await page.screenshot({ path: resolve(artifacts, `terminal-off-reconnected-${language}.png`) });
    });
  }
});
