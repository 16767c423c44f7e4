// The Settings page on the loopback host: the real database, backup, restore
// and scan commands, the file dialogs answered by the test, headless
// Chromium. Screenshots of every tab in English and Arabic go to
// ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { closeContexts, dialogRequests, noticeMark, queueDialogAnswers, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { timeField, typeTime } from './time_field.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

// Every bridge call the page makes, with the page's own time, from the
// document's first moment.
function recordBridgeCalls() {
  window.__ipc = [];
  const original = window.fetch;
  window.fetch = function (input, init) {
    const url = String(input instanceof Request ? input.url : input);
    if (url.includes('/ipc/')) {
      window.__ipc.push({ name: decodeURIComponent(url.split('/ipc/')[1]), body: String(init?.body ?? ''), at: performance.now() });
    }
    return original.apply(this, arguments);
  };
}

async function openPage({ width = 1200, height = 800, locale = 'en-US', now = null } = {}) {
  const context = await startBrowser({ viewport: { width, height }, locale });
  contexts.push(context);
  await context.addInitScript(recordBridgeCalls);
  const page = await context.newPage();
  if (now) await page.clock.setFixedTime(new Date(now));
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

async function openSettings(page) {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Settings|الإعدادات)/ }).click();
  await page.locator('[data-settings-page]').waitFor();
}

// A fresh start on the current data: the shell reads the row once at start-up.
async function reopenSettings(page) {
  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await openSettings(page);
}

const tab = (page, id) => page.locator(`[data-settings-tab=${id}]`);
// The page's own tabs: pages opened before stay mounted with tabs of their own.
const selectedTab = (page) => page.locator('[data-settings-page] [role=tab][aria-selected=true]').getAttribute('data-settings-tab');
const focusedTab = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-settings-tab') ?? null);
const panel = (page) => page.locator('[role=tabpanel]:not([hidden])');
const violations = (page) => page.evaluate(() => window.__violations);
const settingsWrites = (page) =>
  page.evaluate(() => window.__ipc.filter((call) => call.name === 'plugin:sql|execute' && call.body.includes('app_settings')));
const settled = (page) =>
  page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function storedRow(page) {
  const rows = await sql(page, 'SELECT * FROM app_settings WHERE id = 1');
  return rows[0] ?? null;
}

async function waitForRow(page, predicate) {
  for (;;) {
    const row = await storedRow(page);
    if (row && predicate(row)) return row;
    await page.waitForTimeout(100);
  }
}

describe('the Settings page', { timeout: 600_000 }, () => {
  before(async () => {
    host = await startHost();
  });

  // A case's window left open goes on working against the shared host
  // while the next case seeds.
  afterEach(async () => {
    await closeContexts(contexts);
  });

  after(async () => {
    await closeContexts(contexts);
    await host?.stop();
  });

  test("the sidebar's entry loads the page's own chunk, without a policy violation; the tab survives a reload", async () => {
    const page = await openPage();
    const scripts = new Map();
    page.on('response', async (response) => {
      if (response.url().endsWith('.js')) scripts.set(response.url(), await response.text().catch(() => ''));
    });
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openSettings(page);
    const entry = await page.evaluate(() => document.querySelector('script[type=module]')?.src);
    const holding = [...scripts].filter(([, text]) => text.includes('data-settings-page')).map(([url]) => url);
    assert.equal(holding.length, 1, holding.join());
    assert.notEqual(holding[0], entry);
    assert.doesNotMatch(holding[0], /\/shared-/);
    assert.deepEqual(await violations(page), []);

    await tab(page, 'data').click();
    await reopenSettings(page);
    assert.equal(await selectedTab(page), 'data');
    assert.equal(await page.evaluate(() => localStorage.getItem('morvanta-settings-tab')), 'data');
    await tab(page, 'general').click();
  });

  test('arrow keys move along the tabs: Up and Down when vertical, Left and Right when horizontal (mirrored in Arabic), Home and End', async () => {
    const cases = [
      { width: 1200, locale: 'en-US', orientation: 'vertical', next: 'ArrowDown', previous: 'ArrowUp' },
      { width: 900, locale: 'en-US', orientation: 'horizontal', next: 'ArrowRight', previous: 'ArrowLeft' },
      { width: 900, locale: 'ar-EG', orientation: 'horizontal', next: 'ArrowLeft', previous: 'ArrowRight' },
    ];
    for (const { width, locale, orientation, next, previous } of cases) {
      const page = await openPage({ width, locale });
      await openSettings(page);
      assert.equal(await page.getByRole('tablist').getAttribute('aria-orientation'), orientation);
      await tab(page, 'general').focus();
      const steps = [
        [next, 'policies'],
        [next, 'data'],
        [previous, 'policies'],
        ['End', 'about'],
        [next, 'general'],
        [previous, 'about'],
        ['Home', 'general'],
      ];
      for (const [key, expected] of steps) {
        await page.keyboard.press(key);
        assert.equal(await selectedTab(page), expected, `${width} ${locale} ${key}`);
        assert.equal(await focusedTab(page), expected);
      }
      assert.equal(await page.evaluate(() => localStorage.getItem('morvanta-settings-tab')), 'general');
    }
  });

  test('typing a title gives one write 600 ms after the last key, then the saved marker', async () => {
    const page = await openPage();
    await openSettings(page);
    const title = page.getByLabel('App title');
    await title.waitFor();
    const before = (await settingsWrites(page)).length;
    await title.evaluate((input) => input.addEventListener('input', () => (window.__lastKey = performance.now())));
    const typing = noticeMark(page);
    await title.pressSequentially('Corner Bakery');
    const marker = await told(page, null, { since: typing, shown: 'saved marker' });
    const writes = (await settingsWrites(page)).slice(before);
    assert.equal(writes.length, 1);
    const lastKey = await page.evaluate(() => window.__lastKey);
    assert.ok(writes[0].at - lastKey >= 590, `written ${writes[0].at - lastKey} ms after the last key`);
    assert.equal((await storedRow(page)).app_title, 'Corner Bakery');
    assert.equal(marker.text, 'Settings saved');
    // The sidebar shows the saved title.
    await page.locator('[data-testid=sidebar]').getByText('Corner Bakery').waitFor();
    await title.fill('');
    await waitForRow(page, (row) => row.app_title === '');
  });

  test('a stored window of 60 hours reads 48 in the row right after opening', async () => {
    const page = await openPage();
    await sql(page, 'UPDATE app_settings SET unscheduled_max_window_hours = 60 WHERE id = 1');
    assert.equal((await storedRow(page)).unscheduled_max_window_hours, 60);
    await reopenSettings(page);
    const row = await waitForRow(page, (stored) => stored.unscheduled_max_window_hours !== 60);
    assert.equal(row.unscheduled_max_window_hours, 48);
    await tab(page, 'policies').click();
    assert.equal(await page.getByLabel('Longest session (hours)').inputValue(), '48');
  });

  test('an overtime threshold typed as 0 or -8 is refused beside the field in English and Arabic, and never written', async () => {
    for (const [language, locale, refusal] of [
      ['en', 'en-US', 'Enter a number from 1 to 24.'],
      ['ar', 'ar-EG', 'أدخل رقمًا من 1 إلى 24.'],
    ]) {
      const page = await openPage({ locale });
      await openSettings(page);
      await tab(page, 'policies').click();
      const field = page.locator('#settings-overtime-threshold');
      await field.waitFor();
      const stored = (await storedRow(page))?.overtime_threshold ?? 8;
      const before = (await settingsWrites(page)).length;
      const shown = page.locator('[data-range-refused=overtime_threshold]');
      for (const typed of ['0', '-8']) {
        await field.fill(typed);
        // Shown once the automatic save has run and refused the value.
        await shown.waitFor();
        assert.equal(await shown.innerText(), refusal);
        assert.equal(await field.getAttribute('aria-invalid'), 'true');
        assert.match(await field.getAttribute('aria-describedby'), /settings-overtime-threshold-range/);
        assert.equal((await settingsWrites(page)).length, before);
        assert.equal((await storedRow(page))?.overtime_threshold ?? 8, stored);
      }
      await shown.scrollIntoViewIfNeeded();
      await settled(page);
      await page.screenshot({ path: `${artifacts}/settings-refused-${language}.png` });
      await field.fill('9');
      await shown.waitFor({ state: 'detached' });
      await waitForRow(page, (row) => row.overtime_threshold === 9);
      await field.fill(String(stored));
      await waitForRow(page, (row) => row.overtime_threshold === stored);
    }
  });

  // Typed back as stored, the row is as it was and no save runs: the mark
  // goes with the typing itself, and nothing is written.
  test('a shift start typed "7:3" and shop hours typed "9" are marked, and lose the mark when typed back as stored, in English and Arabic', async () => {
    for (const [language, locale] of [
      ['en', 'en-US'],
      ['ar', 'ar-EG'],
    ]) {
      const page = await openPage({ locale });
      await openSettings(page);
      await tab(page, 'policies').click();
      const shift = timeField(page, 'shift_start');
      const opening = timeField(page, 'shop_open_time');
      await shift.waitFor();
      await typeTime(shift, '07:30');
      await typeTime(opening, '09:00');
      const stored = await waitForRow(page, (row) => row.shift_start === '07:30' && row.shop_open_time === '09:00');

      for (const [field, hour, minute, mark, back] of [
        [shift, '7', '3', 'shift-start', '07:30'],
        [opening, '9', '', 'shop-hours', '09:00'],
      ]) {
        const writes = (await settingsWrites(page)).length;
        const shown = page.locator(`[data-invalid=${mark}]`);
        await field.locator('[data-time-hour]').fill(hour);
        await field.locator('[data-time-minute]').fill(minute);
        await field.locator('[data-time-minute]').blur();
        // Shown once the automatic save has run and refused the value.
        await shown.waitFor();
        assert.equal(await field.locator('[data-time-hour]').getAttribute('aria-invalid'), 'true');
        await shown.scrollIntoViewIfNeeded();
        await settled(page);
        await page.screenshot({ path: `${artifacts}/settings-time-marked-${mark}-${language}.png` });

        await typeTime(field, back);
        await shown.waitFor({ state: 'detached' });
        assert.equal(await field.locator('[data-time-hour]').getAttribute('aria-invalid'), null);
        assert.equal((await settingsWrites(page)).length, writes);
        assert.deepEqual(await storedRow(page), stored);
      }
      await settled(page);
      await page.screenshot({ path: `${artifacts}/settings-time-unmarked-${language}.png` });
    }
  });

  test('merge gap typed 0, pairing turned off, the title changed: the title and the switch are stored, the gap is not, and a notification names it, in English and Arabic', async () => {
    for (const [language, locale, title, named] of [
      ['en', 'en-US', 'Corner Bakery', 'Merge gap (minutes): enter a number from 1 to 240.'],
      ['ar', 'ar-EG', 'مخبز الناصية', 'فاصل الدمج (دقائق): أدخل رقمًا من 1 إلى 240.'],
    ]) {
      const page = await openPage({ locale });
      await openSettings(page);
      await tab(page, 'policies').click();
      const gap = page.locator('#settings-merge-gap-minutes');
      await gap.waitFor();
      const stored = Number(await gap.inputValue());
      const pairing = page.locator('#settings-unscheduled-pairing-enabled');
      assert.equal(await pairing.getAttribute('aria-checked'), 'true');
      const mark = page.locator('[data-range-refused=merge_gap_minutes]');

      const typed = noticeMark(page);
      await gap.fill('0');
      // Shown once the automatic save has run and refused the value.
      await mark.waitFor();
      await pairing.click();
      await gap.waitFor({ state: 'detached' });
      assert.equal((await told(page, named, { since: typed })).kind, 'error');
      await tab(page, 'general').click();
      await page.locator('#settings-app-title').fill(title);
      const row = await waitForRow(page, (stored) => stored.app_title === title);
      assert.equal(row.unscheduled_pairing_enabled, 0);
      assert.equal(row.merge_gap_minutes, stored);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/settings-held-named-${language}.png` });

      // Back in sight, the typed 0 and its mark are where the owner left them.
      await tab(page, 'policies').click();
      await pairing.click();
      await mark.waitFor();
      assert.equal(await gap.inputValue(), '0');
      assert.equal(await gap.getAttribute('aria-invalid'), 'true');
      await waitForRow(page, (stored) => stored.unscheduled_pairing_enabled === 1);
      assert.equal((await storedRow(page)).merge_gap_minutes, stored);
      await mark.scrollIntoViewIfNeeded();
      await settled(page);
      await page.screenshot({ path: `${artifacts}/settings-held-mark-${language}.png` });

      await gap.fill(String(stored === 60 ? 45 : 60));
      await mark.waitFor({ state: 'detached' });
      await waitForRow(page, (row) => row.merge_gap_minutes !== stored);
      await gap.fill(String(stored));
      await waitForRow(page, (row) => row.merge_gap_minutes === stored);
      await tab(page, 'general').click();
      await page.locator('#settings-app-title').fill('');
      await waitForRow(page, (row) => row.app_title === '');
    }
  });

  test('Live Sync stores enabled and interval together, the switch keeping the interval; Larger sets the text size', async () => {
    const page = await openPage();
    await openSettings(page);
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('morvanta-autosync') ?? 'null'));
    await page.getByRole('combobox', { name: 'Check interval' }).click();
    await page.getByRole('option', { name: 'Every 10s' }).click();
    assert.deepEqual(await stored(), { enabled: true, intervalSec: 10 });
    const live = page.getByRole('switch', { name: 'Sync automatically' });
    await live.click();
    assert.deepEqual(await stored(), { enabled: false, intervalSec: 10 });
    assert.equal(await page.getByRole('combobox', { name: 'Check interval' }).count(), 0);
    await live.click();
    assert.deepEqual(await stored(), { enabled: true, intervalSec: 10 });

    await page.getByRole('radio', { name: 'Larger' }).click();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-text-size')), 'large');
    await reopenSettings(page);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-text-size')), 'large');
    assert.equal(await page.getByRole('combobox', { name: 'Check interval' }).innerText(), 'Every 10s');
    await page.getByRole('radio', { name: 'Standard' }).click();
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-text-size')), 'standard');
  });

  test('backs up below Documents, restores that backup with a reload, and refuses random bytes', async () => {
    const page = await openPage();
    await sql(page, 'DELETE FROM users');
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, updated_at, needs_push) VALUES (1, '101', 'Amal Nasser', 0, datetime('now'), 0)");
    await openSettings(page);
    await page.getByLabel('App title').fill('Before the backup');
    await waitForRow(page, (row) => row.app_title === 'Before the backup');
    await tab(page, 'data').click();

    const backup = join(host.home, 'Documents', 'shop.enc');
    await queueDialogAnswers(page, host, [backup]);
    const backingUp = noticeMark(page);
    await page.getByRole('button', { name: 'Back up data' }).click();
    const created = await told(page, 'Backup created:', { since: backingUp });
    const kilobytes = (statSync(backup).size / 1024).toFixed(1);
    assert.match(created.text, new RegExp(`Backup created: ${backup.replaceAll('/', '\\/')} \\(${kilobytes} KB\\)`));
    const local = await page.evaluate(() => {
      const now = new Date();
      return `${now.getFullYear()}${String(now.getMonth() + 1).padStart(2, '0')}${String(now.getDate()).padStart(2, '0')}`;
    });
    assert.deepEqual((await dialogRequests(page, host)).at(-1), {
      operation: 'save',
      options: { defaultPath: join(host.home, 'Documents', `morvanta-backup-${local}.enc`), filters: [{ name: 'Encrypted backup', extensions: ['enc'] }] },
    });

    // Changed after the backup: the restore brings the earlier rows back.
    await sql(page, 'DELETE FROM users');
    await tab(page, 'general').click();
    await page.getByLabel('App title').fill('After the backup');
    await waitForRow(page, (row) => row.app_title === 'After the backup');
    await tab(page, 'data').click();

    await page.getByRole('button', { name: 'Restore backup' }).click();
    const confirm = page.getByRole('dialog');
    await confirm.getByText('Restoring replaces all current data with the backup contents.').waitFor();
    await queueDialogAnswers(page, host, [backup]);
    // The controls are counted in the page a moment after the notice shows,
    // and kept across the reload it announces: on a busy machine the reload
    // may come before the test could look.
    await page.evaluate((notice) => {
      new MutationObserver((_, observer) => {
        if (![...document.querySelectorAll('[data-testid="toast"] p')].some((shown) => shown.textContent.includes(notice))) return;
        observer.disconnect();
        setTimeout(() => {
          const enabled = [...document.querySelectorAll('button, input, select, textarea')].filter((control) => !control.disabled).length;
          sessionStorage.setItem('enabled-after-restore', String(enabled));
        }, 0);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    }, 'Backup restored — reloading...');
    const reloaded = page.waitForEvent('framenavigated', { predicate: (frame) => frame === page.mainFrame() });
    const restoring = noticeMark(page);
    await confirm.getByRole('button', { name: 'Confirm restore' }).click();
    await told(page, 'Backup restored — reloading...', { since: restoring });
    assert.deepEqual((await dialogRequests(page, host)).at(-1), {
      operation: 'open',
      options: { filters: [{ name: 'Encrypted backup', extensions: ['enc'] }], defaultPath: join(host.home, 'Documents') },
    });
    await reloaded;
    await page.getByTestId('workspace').waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem('enabled-after-restore')), '0');
    await openSettings(page);
    assert.equal(await page.getByLabel('App title').inputValue(), 'Before the backup');
    assert.deepEqual(await sql(page, 'SELECT name FROM users'), [{ name: 'Amal Nasser' }]);
    // The restored row is not written over by the page.
    assert.equal((await storedRow(page)).app_title, 'Before the backup');

    const damaged = join(host.home, 'Documents', 'damaged.enc');
    writeFileSync(damaged, randomBytes(4096));
    await tab(page, 'data').click();
    await page.getByRole('button', { name: 'Restore backup' }).click();
    await queueDialogAnswers(page, host, [damaged]);
    const refusing = noticeMark(page);
    await page.getByRole('dialog').getByRole('button', { name: 'Confirm restore' }).click();
    const refused = await told(page, 'This backup is damaged or belongs to another computer.', { since: refusing });
    assert.equal(refused.kind, 'error');
    assert.equal(await page.getByRole('button', { name: 'Restore backup' }).isEnabled(), true);
    await page.getByRole('button', { name: 'Restore backup' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
    await page.getByLabel('App title').evaluate(() => undefined);
  });

  test('scans this month, fixes the issues over their two dates and scans again; exports the diagnostics', async () => {
    const page = await openPage({ now: '2026-03-15T12:00:00' });
    await sql(page, 'DELETE FROM attendance');
    // A double scan is the same punch read from two terminals.
    const punches = [
      ['101', '2026-03-03 08:00:00', 0, 'A'],
      ['101', '2026-03-03 08:00:00', 0, 'B'],
      ['101', '2026-03-03 16:00:00', 1, 'A'],
      ['101', '2026-03-05 08:00:00', 0, 'A'],
      ['101', '2026-03-05 12:00:00', 0, 'A'],
      ['101', '2026-03-05 17:00:00', 1, 'A'],
      ['102', '2026-03-05 06:00:00', 0, 'A'],
      ['102', '2026-03-05 23:00:00', 1, 'A'],
      ['102', '2026-02-20 08:00:00', 0, 'A'],
      ['102', '2026-02-20 08:00:00', 0, 'B'],
    ];
    for (const [user, timestamp, punch, serial] of punches) {
      await sql(
        page,
        "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ($1, $2, 1, '', $3, $4)",
        [timestamp, user, punch, serial],
      );
    }
    await openSettings(page);
    await tab(page, 'data').click();
    await page.getByRole('button', { name: 'Scan for issues' }).click();
    const count = page.locator('[data-health-count]');
    await count.waitFor();
    assert.equal(await count.innerText(), '3 issue(s) found across 2 employee(s)');
    const badges = await page.locator('[data-health-badges] > *').allInnerTexts();
    assert.deepEqual(badges.sort(), ['Clock-in without clock-out: 1', 'Duplicate punch: 1', 'Long session: 1']);
    const items = await page.locator('[data-health-list] li').allInnerTexts();
    assert.equal(items.length, 3);
    assert.ok(items.some((item) => item.includes('101') && item.includes('03/03/2026') && item.includes('Duplicate punch at 2026-03-03 08:00:00')), items.join('\n'));
    await settled(page);
    await page.screenshot({ path: `${artifacts}/settings-data-health-en.png` });

    const fixing = noticeMark(page);
    await page.getByRole('button', { name: 'Fix issues' }).click();
    await told(page, 'Recalculated 2 date(s)', { since: fixing });
    // The scan ran again: the raw punches still carry their issues.
    await count.waitFor();
    assert.equal(await count.innerText(), '3 issue(s) found across 2 employee(s)');

    const report = join(host.home, 'Documents', 'diagnostics.txt');
    await queueDialogAnswers(page, host, [report]);
    await tab(page, 'about').click();
    const exporting = noticeMark(page);
    await page.getByRole('button', { name: 'Export diagnostics' }).click();
    const saved = await told(page, 'Diagnostics saved:', { since: exporting });
    assert.ok(saved.text.startsWith(`Diagnostics saved: ${report} (`));
    assert.ok(statSync(report).size > 0);
    assert.deepEqual((await dialogRequests(page, host)).at(-1), {
      operation: 'save',
      options: { defaultPath: join(host.home, 'Documents', 'morvanta-diagnostics-20260315.txt'), filters: [{ name: 'Text', extensions: ['txt'] }] },
    });
  });

  test('the privacy dialog opens its page in the interface language, without a policy violation', async () => {
    for (const [locale, lang, shown] of [
      ['en-US', 'en', '#page-en'],
      ['ar-EG', 'ar-EG', '#page-ar'],
    ]) {
      const page = await openPage({ locale });
      await openSettings(page);
      await tab(page, 'about').click();
      await panel(page).getByRole('button').first().click();
      const dialog = page.locator('[data-privacy-dialog]');
      await dialog.waitFor();
      const frame = await dialog.locator('iframe').elementHandle().then((element) => element.contentFrame());
      await frame.waitForURL(/privacy-policy\.html\?lang=/);
      await frame.waitForLoadState();
      await frame.waitForFunction((expected) => document.documentElement.lang === expected, lang);
      assert.equal(await frame.locator(shown).isVisible(), true);
      assert.deepEqual(await frame.evaluate(() => window.__violations), []);
      assert.deepEqual(await violations(page), []);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/settings-privacy-${lang.slice(0, 2)}.png` });
    }
  });

  test('screenshots of every tab in English and Arabic', async () => {
    for (const [language, locale] of [
      ['en', 'en-US'],
      ['ar', 'ar-EG'],
    ]) {
      const page = await openPage({ locale });
      await openSettings(page);
      for (const id of ['general', 'policies', 'data', 'updates', 'about']) {
        await tab(page, id).click();
        await panel(page).locator('[data-settings-loading]').waitFor({ state: 'detached' });
        if (id === 'updates') await page.locator('[data-update-status]').filter({ hasText: /\S/ }).waitFor();
        await settled(page);
        await page.screenshot({ path: `${artifacts}/settings-${id}-${language}.png`, fullPage: true });
      }
      assert.deepEqual(await violations(page), []);
    }
  });
});
