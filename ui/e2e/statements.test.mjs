// The payroll statements dialog on the loopback host: a month generated and
// finalized through the payroll commands, its statements prepared by the
// real backend from the saved period and from the run's preview. Screenshots
// of the dialog in English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { openPayroll, openSavedPeriod, seedFinalizedMonth, sharedHost } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let period;

// Phones as people type them: a local Egyptian number, an international
// British one, none, and one too short to be a number.
const staff = [
  { uid: 1, user_id: '101', name: 'Amal Hassan', phone: '0100 123 4567', salary: 900000 },
  { uid: 2, user_id: '102', name: 'Basem Nader', phone: '+44 7400 123456', hourly: 5000 },
  { uid: 3, user_id: '103', name: 'Carim Fathy', phone: '', salary: 600000 },
  { uid: 4, user_id: '104', name: 'Dalia Samir', phone: '12', salary: 700000 },
];

const { openPage, sql, call } = sharedHost({
  seed: async (page, host) => {
    period = await seedFinalizedMonth(page, host, staff, { days: [3, 4, 5] });
  },
});

const dialog = (page) => page.locator('[data-statements-dialog]');
const rowsShown = (page) => dialog(page).locator('[data-recipient]');
const rowOf = (page, uid) => dialog(page).locator(`[data-recipient="${uid}"]`);
const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
const money = (page, cents, currency) =>
  page.evaluate(
    ({ cents, currency }) =>
      new Intl.NumberFormat('en-GB-u-nu-latn', { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(cents / 100),
    { cents, currency },
  );

// Holds every preparation until the returned release is called; the
// request then goes on to the backend unchanged.
async function holdPreparations(page) {
  let release;
  const released = new Promise((resolvePromise) => (release = resolvePromise));
  const held = [];
  await page.route('**/ipc/whatsapp_prepare', async (route) => {
    held.push(route.request().postDataJSON());
    await released;
    await route.continue();
  });
  return { held, release: () => release() };
}

describe('payroll statements dialog', () => {
  test('the saved period: names, nets in the batch currency, badges, search, refresh, keyboard', async () => {
    const page = await openPage();
    await openSavedPeriod(page, period, 'Saved periods');
    const button = page.locator('[data-period-statements]');
    await button.click();
    await dialog(page).waitFor();
    await rowOf(page, 1).waitFor();

    const detail = await call(page, 'payroll_get_period', { periodId: period.id });
    const { currency } = detail.period;
    assert.equal(await dialog(page).locator('[data-statements-dates]').count(), 1);
    assert.equal((await dialog(page).locator('[data-delivery-badge]').textContent()).trim(), 'Manual sharing');
    for (const entry of detail.entries) {
      const row = rowOf(page, entry.user_id);
      assert.match(await row.textContent(), new RegExp(staff.find((one) => one.uid === entry.user_id).name));
      assert.equal((await row.locator('[data-recipient-net]').textContent()).trim(), await money(page, entry.net_cents, currency));
    }
    assert.equal(await rowOf(page, 1).getAttribute('data-status'), 'ready');
    assert.equal((await rowOf(page, 1).locator('[data-recipient-phone]').textContent()).trim(), '+201001234567');
    assert.equal((await rowOf(page, 1).locator('[data-recipient-status]').textContent()).trim(), 'Ready');
    assert.equal(await rowOf(page, 2).getAttribute('data-status'), 'ready');
    assert.equal((await rowOf(page, 3).locator('[data-recipient-status]').textContent()).trim(), 'No phone number');
    assert.equal(await rowOf(page, 3).locator('[data-pdf-available]').count(), 1);
    assert.equal(await rowOf(page, 4).getAttribute('data-status'), 'invalid_phone');
    const statements = detail.entries.length;
    assert.equal((await dialog(page).locator('[data-pdf-count]').textContent()).trim(), `PDF statements: ${statements}`);
    assert.equal((await dialog(page).locator('[data-share-count]').textContent()).trim(), 'Ready to share: 2');
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statements-period-en.png` });

    // A number typed with Arabic-Indic digits finds the local Egyptian one.
    const search = dialog(page).getByRole('searchbox', { name: 'Search by name or phone' });
    await search.fill('٠١٠٠');
    await page.waitForFunction(() => document.querySelectorAll('[data-statements-dialog] [data-recipient]').length === 1);
    assert.equal(await rowsShown(page).first().getAttribute('data-recipient'), '1');
    assert.equal(
      (await dialog(page).locator('[data-search-count]').textContent()).replace(/\s+/g, ' ').trim(),
      `Showing 1 of 4 · Export includes all ${statements} PDFs`,
    );
    await dialog(page).getByRole('button', { name: 'Clear search' }).click();
    await rowOf(page, 4).waitFor();

    // Refresh is disabled while its preparation runs; the answer keeps the ids.
    const before_ids = await rowsShown(page).evaluateAll((rows) => rows.map((row) => row.dataset.recipient));
    const hold = await holdPreparations(page);
    const refresh = dialog(page).locator('[data-statements-refresh]');
    await refresh.click();
    await page.waitForFunction(() => document.querySelector('[data-statements-refresh]')?.disabled === true);
    assert.equal(hold.held.length, 1);
    assert.deepEqual(hold.held[0], { source: { kind: 'period', period_id: period.id }, locale: 'en' });
    hold.release();
    await page.waitForFunction(() => document.querySelector('[data-statements-refresh]')?.disabled === false);
    await page.unroute('**/ipc/whatsapp_prepare');
    assert.deepEqual(await rowsShown(page).evaluateAll((rows) => rows.map((row) => row.dataset.recipient)), before_ids);

    // By keyboard: the tabs follow the arrow keys, Escape closes, Enter on the button opens again.
    await dialog(page).getByRole('tab', { name: 'Statements' }).focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await dialog(page).getByRole('tab', { name: 'Settings' }).getAttribute('aria-selected'), 'true');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await dialog(page).getByRole('tab', { name: 'Statements' }).getAttribute('aria-selected'), 'true');
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    await button.focus();
    await page.keyboard.press('Enter');
    await rowOf(page, 1).waitFor();
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    await page.context().close();
  });

  test("the run view's button prepares the preview", async () => {
    const page = await openPage();
    await openPayroll(page);
    await page.locator('[data-run-this-month]').click();
    const button = page.locator('[data-run-statements]:not([disabled])');
    await button.waitFor();
    const asked = page.waitForRequest('**/ipc/whatsapp_prepare');
    await button.click();
    const request = (await asked).postDataJSON();
    assert.equal(request.source.kind, 'preview');
    assert.deepEqual(request.source.adjustments, []);
    assert.equal(request.source.user_ids, null);
    assert.match(request.source.start_date, /^\d{4}-\d{2}-01$/);
    await rowOf(page, 1).waitFor();
    assert.equal(await rowsShown(page).count(), staff.length);
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    await page.context().close();
  });

  test('a failing preparation shows its error and the retry prepares again', async () => {
    const page = await openPage();
    await sql(page, "CREATE TRIGGER statements_e2e_refuse BEFORE INSERT ON payroll_whatsapp_batches BEGIN SELECT RAISE(ABORT, 'refused'); END");
    await openSavedPeriod(page, period, 'Saved periods');
    await page.locator('[data-period-statements]').click();
    const error = dialog(page).locator('[data-statements-error]');
    await error.waitFor();
    assert.equal((await error.textContent()).trim(), 'Could not save or read the send history. Please retry.');
    const retry = dialog(page).locator('[data-statements-retry]');
    await retry.waitFor();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statements-error-en.png` });
    await sql(page, 'DROP TRIGGER statements_e2e_refuse');
    await retry.click();
    await rowOf(page, 1).waitFor();
    assert.equal(await error.count(), 0);
    await page.keyboard.press('Escape');
    await page.context().close();
  });

  test('Arabic: opened by keyboard, mirrored, searched with Arabic digits', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await openSavedPeriod(page, period, 'الفترات المحفوظة');
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    await page.locator('[data-period-statements]').focus();
    await page.keyboard.press('Enter');
    await rowOf(page, 1).waitFor();
    await allSettled(page);

    // The title stands at the right edge, the net column left of the names.
    const box = await dialog(page).boundingBox();
    const title = await dialog(page).getByRole('heading').first().boundingBox();
    assert.ok(title.x + title.width > box.x + box.width - 120);
    const name = await rowOf(page, 1).locator('td').first().boundingBox();
    const net = await rowOf(page, 1).locator('[data-recipient-net]').boundingBox();
    assert.ok(net.x < name.x);
    assert.equal((await rowOf(page, 1).locator('[data-recipient-status]').textContent()).trim(), 'جاهز');
    await page.screenshot({ path: `${artifacts}/statements-period-ar.png` });

    const search = dialog(page).getByRole('searchbox', { name: 'ابحث بالاسم أو رقم الهاتف' });
    await search.focus();
    await page.keyboard.type('۰۱۰۰');
    await page.waitForFunction(() => document.querySelectorAll('[data-statements-dialog] [data-recipient]').length === 1);
    assert.match((await dialog(page).locator('[data-search-count]').textContent()).replace(/\s+/g, ' '), /عرض 1 من 4/);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statements-search-ar.png` });

    // In right-to-left text ArrowLeft is the next tab.
    await dialog(page).getByRole('tab', { name: 'الكشوف' }).focus();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await dialog(page).getByRole('tab', { name: 'الإعدادات' }).getAttribute('aria-selected'), 'true');
    await page.keyboard.press('ArrowRight');
    assert.equal(await dialog(page).getByRole('tab', { name: 'الكشوف' }).getAttribute('aria-selected'), 'true');
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });
    await page.context().close();
  });
});
