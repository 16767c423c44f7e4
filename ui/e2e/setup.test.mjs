// The welcome dialog, the setup checklist and the attendance guide on the
// loopback host: real program and database, headless Chromium, and for the
// start-up connect a terminal simulator on 127.0.0.2. Screenshots in English
// and Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { sqlThroughPage, startBrowser, startHost } from './fixture.mjs';
import { startSimulators, terminalFixture } from './simulators.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const viewport = { width: 1280, height: 800 };
const stored = (page) =>
  page.evaluate(() => ({
    onboarded: localStorage.getItem('morvanta-onboarded'),
    guide: localStorage.getItem('morvanta-setup-guide'),
  }));
const stepsDone = (page) => page.getByTestId('setup-step').evaluateAll((steps) => steps.map((step) => step.dataset.done));
// Taken once every transition on the page has run (spinners go on forever).
async function shot(page, name) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => animation.effect?.getComputedTiming().iterations !== Infinity)
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
  await page.screenshot({ path: resolve(artifacts, name) });
}

async function open(context, host) {
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

// The dialog has finished opening: its transition no longer runs.
async function settledDialog(page, testid) {
  const dialog = page.getByTestId(testid);
  await dialog.waitFor();
  await dialog.evaluate((element) => Promise.all(element.getAnimations({ subtree: true }).map((a) => a.finished)));
  return dialog;
}

describe('first start', () => {
  let host;
  const contexts = [];

  before(async () => {
    host = await startHost();
  });

  after(async () => {
    for (const context of contexts) await context.close();
    await host?.stop();
  });

  test('the welcome shows in Arabic, mirrored, on a computer with no saved terminal', async () => {
    const context = await startBrowser({ firstStart: true, viewport, locale: 'ar-EG' });
    contexts.push(context);
    const page = await open(context, host);
    const dialog = await settledDialog(page, 'welcome-dialog');
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await dialog.getByRole('heading', { name: 'مرحبًا بك في MorvantaTime' }).waitFor();
    // The corner close button sits at the left edge of the dialog in Arabic.
    const box = await dialog.boundingBox();
    const close = await dialog.getByRole('button', { name: 'إغلاق' }).first().boundingBox();
    assert.ok(close.x < box.x + box.width / 2, `close button at ${close.x} in a dialog from ${box.x}`);
    await shot(page, 'setup-welcome-ar.png');
    await page.getByTestId('guide-steps').locator('summary').click();
    await shot(page, 'setup-welcome-steps-ar.png');
  });

  test('Escape closes the welcome, stores both flags and opens the checklist; a reload keeps it so', async () => {
    const context = await startBrowser({ firstStart: true, viewport, locale: 'en-US' });
    contexts.push(context);
    const page = await open(context, host);
    await settledDialog(page, 'welcome-dialog');
    await shot(page, 'setup-welcome-en.png');
    await page.keyboard.press('Escape');
    await page.getByTestId('welcome-dialog').waitFor({ state: 'detached' });
    assert.deepEqual(await stored(page), { onboarded: '1', guide: '1' });
    assert.equal((await page.getByTestId('setup-progress').textContent()).trim(), '0 of 3 steps complete');
    assert.deepEqual(await stepsDone(page), ['false', 'false', 'false']);
    await shot(page, 'setup-checklist-en.png');

    await page.reload();
    await page.getByTestId('setup-checklist').waitFor();
    assert.equal(await page.getByTestId('welcome-dialog').count(), 0);

    // The language switch saves a row with an empty address: no terminal yet.
    await page.getByRole('button', { name: 'العربية' }).click();
    const row = async () => sqlThroughPage(page, host, 'SELECT ip, locale FROM connection_config WHERE id = 1');
    while ((await row()).length === 0) await page.waitForTimeout(50);
    assert.deepEqual(await row(), [{ ip: '', locale: 'ar' }]);
    assert.deepEqual(await stepsDone(page), ['false', 'false', 'false']);
    await page.reload();
    await page.getByTestId('setup-checklist').waitFor();
    // A row without an address keeps the browser's language at start.
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'ltr');
    assert.deepEqual(await stepsDone(page), ['false', 'false', 'false']);
    assert.equal(await page.getByTestId('welcome-dialog').count(), 0);
    await page.getByRole('button', { name: 'العربية' }).click();
    await page.getByTestId('setup-progress').filter({ hasText: 'اكتملت 0 من 3 خطوات' }).waitFor();
    await shot(page, 'setup-checklist-ar.png');
  });
});

describe('a saved terminal at start', () => {
  const A = '127.0.0.2';
  let host;
  let simulators;
  let context;
  let page;

  before(async () => {
    simulators = await startSimulators([
      {
        address: A,
        fixture: terminalFixture('SIM-S', {
          punches: [
            { uid: 1, user_id: '1001', timestamp: '2026-03-02 08:01:00', status: 1, punch: 0 },
            { uid: 1, user_id: '1001', timestamp: '2026-03-02 16:02:00', status: 1, punch: 1 },
          ],
        }),
      },
    ]);
    host = await startHost();
    context = await startBrowser({ viewport, locale: 'en-US' });
    page = await open(context, host);
    // Open, as a closed welcome or the Settings page's "Show setup checklist" leaves it.
    await page.evaluate(() => localStorage.setItem('morvanta-setup-guide', '1'));
    await sqlThroughPage(page, host, 'INSERT OR REPLACE INTO connection_config (id, ip, port, password, locale) VALUES (1, $1, $2, 0, $3)', [
      A,
      simulators.port,
      'en',
    ]);
  });

  after(async () => {
    await context?.close();
    await host?.stop();
    await simulators?.stop();
  });

  test('connects and syncs at start: steps 1 and 2 done, the hint of step 3 shown', async () => {
    // Punches arriving while the records page is open complete step 3 by
    // themselves; so the connect waits until a page other than Attendance is
    // open, and the punches arrive with Attendance not yet seen.
    let release;
    const elsewhere = new Promise((resolve) => (release = resolve));
    await page.route('**/ipc/connect_device', async (route) => {
      await elsewhere;
      await route.continue();
    });
    try {
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Employees/ }).click();
      await page.locator('[data-users-page]').waitFor();
    } finally {
      release();
    }
    await page.getByTestId('setup-hint').filter({ hasText: 'Open Attendance to check' }).waitFor();
    await page.unroute('**/ipc/connect_device');
    assert.deepEqual(await stepsDone(page), ['true', 'true', 'false']);
    assert.equal((await page.getByTestId('setup-progress').textContent()).trim(), '2 of 3 steps complete');
    const punches = await sqlThroughPage(page, host, 'SELECT COUNT(*) AS n FROM attendance');
    assert.equal(punches[0].n, 2);
    await page.getByTestId('sync-now').waitFor();
    await shot(page, 'setup-checklist-synced-en.png');
  });

  test('"How attendance works" opens the guide; Close closes it', async () => {
    await page.getByRole('button', { name: 'How attendance works' }).click();
    const dialog = await settledDialog(page, 'guide-dialog');
    await dialog.getByText('How does your team work?').waitFor();
    await shot(page, 'setup-guide-en.png');
    await dialog.getByText('Different hours by day').click();
    await dialog.getByTestId('guide-steps').locator('summary').click();
    await shot(page, 'setup-guide-shifts-en.png');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await page.getByTestId('guide-dialog').waitFor({ state: 'detached' });
  });

  test('in Arabic the guide reads right to left', async () => {
    await page.getByRole('button', { name: 'العربية' }).click();
    await page.getByTestId('setup-hint').filter({ hasText: 'افتح صفحة الحضور' }).waitFor();
    await shot(page, 'setup-checklist-synced-ar.png');
    await page.getByRole('button', { name: 'كيف يعمل الحضور' }).click();
    await settledDialog(page, 'guide-dialog');
    await shot(page, 'setup-guide-ar.png');
    await page.keyboard.press('Escape');
    await page.getByTestId('guide-dialog').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'English' }).click();
  });

  test('Hide stores "0" and the checklist stays hidden after a reload', async () => {
    await page.getByRole('button', { name: 'Hide setup' }).click();
    await page.getByTestId('setup-checklist').waitFor({ state: 'detached' });
    assert.equal((await stored(page)).guide, '0');
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    assert.equal(await page.getByTestId('setup-checklist').count(), 0);
  });
});
