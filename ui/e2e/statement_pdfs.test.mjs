// Statement PDFs on the loopback host with the real backend: a month
// generated and finalized through the payroll commands, one employee's
// statement long enough for three pages or more (many receipts), previewed page by
// page with replies the test holds, downloaded through the save dialog and
// generated for the whole batch into a new folder. Screenshots of the
// preview in English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { drawnDirection } from './drawn_direction.mjs';
import { dialogRequests, noticeMark, queueDialogAnswers, told } from './fixture.mjs';
import { month_end, month_start, openStatementsDialog, seedFinalizedMonth, sharedHost } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let period;

const staff = [
  { uid: 1, user_id: '101', name: 'Amal Hassan', phone: '0100 123 4567' },
  { uid: 2, user_id: '102', name: 'Basem Nader', phone: '0100 765 4321' },
];

const suite = sharedHost({ seed });
const { openPage, call } = suite;

async function seed(page, host) {
  period = await seedFinalizedMonth(page, host, staff);
  // Seventy receipts run Amal's statement over three pages and more.
  const entry = (await call(page, 'payroll_get_period', { periodId: period.id })).entries.find((one) => one.user_id === 1);
  for (let receipt = 0; receipt < 70; receipt += 1) {
    await call(page, 'payroll_record_payment', {
      input: { entry_id: entry.id, amount_cents: 100, method: 'cash', reference: `R${receipt}`, paid_at: month_end, notes: '' },
    });
  }
}

const dialog = (page) => page.locator('[data-statements-dialog]');
const preview = (page) => page.locator('[data-statement-preview]');
const shownPage = (page) => preview(page).locator('img[data-preview-page]');
const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function openStatements(page, saved_periods) {
  await openStatementsDialog(page, period, saved_periods);
  await dialog(page).locator('[data-recipient="1"]').waitFor();
}

// Holds each preview request until the test lets it go on to the backend.
async function holdPreviews(page) {
  const held = [];
  await page.route('**/ipc/statement_preview', async (route) => {
    let release;
    const released = new Promise((resolvePromise) => (release = resolvePromise));
    held.push({ args: route.request().postDataJSON(), release });
    await released;
    await route.continue();
  });
  return held;
}

describe('statement PDFs', () => {
  test('preview: pages in order, held replies, the next employee during a load', async () => {
    const page = await openPage();
    await openStatements(page, 'Saved periods');
    await dialog(page).locator('[data-recipient="1"] [data-preview-statement]').click();
    await shownPage(page).waitFor();
    assert.equal(await shownPage(page).getAttribute('data-preview-page'), '0');
    assert.equal(await shownPage(page).getAttribute('alt'), 'Payroll statement for Amal Hassan, page 1');
    const label = preview(page).locator('[data-page-label]');
    const [, total] = (await label.textContent()).match(/^Page 1 of (\d+)$/);
    assert.ok(Number(total) >= 3);
    assert.ok(await preview(page).locator('[data-previous-page]').isDisabled());
    assert.ok(await preview(page).locator('[data-previous-employee]').isDisabled());
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-preview-en.png` });

    // Page 2 held: the old picture dims, paging waits; released, page 2 shows.
    const held = await holdPreviews(page);
    await preview(page).locator('[data-next-page]').click();
    await preview(page).locator('[data-preview-loading]').waitFor();
    assert.ok(await preview(page).locator('[data-next-page]').isDisabled());
    assert.match(await shownPage(page).getAttribute('class'), /opacity-50/);
    held[0].release();
    await preview(page).locator('img[data-preview-page="1"]').waitFor();
    await preview(page).locator('[data-next-page]:not([disabled])').click();
    held[1].release();
    await preview(page).locator('img[data-preview-page="2"]').waitFor();
    assert.equal(await label.textContent(), `Page 3 of ${total}`);
    assert.deepEqual(
      held.map((one) => one.args.page),
      [1, 2],
    );

    // Back a page, then the next employee while that page is held: Basem's
    // first page shows, and the late answer for Amal is dropped.
    await preview(page).locator('[data-previous-page]').click();
    await preview(page).locator('[data-preview-loading]').waitFor();
    await preview(page).locator('[data-next-employee]').click();
    assert.equal((await preview(page).locator('[data-preview-name]').textContent()).trim(), 'Basem Nader');
    await page.waitForFunction(() => document.querySelectorAll('[data-statement-preview] img').length === 0);
    held[3].release();
    held[2].release();
    await preview(page).locator('img[data-preview-page="0"]').waitFor();
    await page.waitForFunction(() => !document.querySelector('[data-preview-loading]'));
    assert.equal(await shownPage(page).getAttribute('alt'), 'Payroll statement for Basem Nader, page 1');
    assert.match(await label.textContent(), /^Page 1 of 1$/);
    // A one-page statement: both page buttons are off.
    assert.ok(await preview(page).locator('[data-next-page]').isDisabled());
    assert.ok(await preview(page).locator('[data-previous-page]').isDisabled());
    // Delivery ids follow the statement, so preparing again names the same one.
    const prepared = await call(page, 'whatsapp_prepare', { source: { kind: 'period', period_id: period.id }, locale: 'en' });
    assert.deepEqual(held[3].args, { deliveryId: prepared.recipients.find((one) => one.user_id === 2).delivery_id, page: 0 });
    await page.unroute('**/ipc/statement_preview');
    await page.context().close();
  });

  test('Download PDF through the save dialog; Generate all PDFs into a new folder', async () => {
    const page = await openPage();
    await openStatements(page, 'Saved periods');
    const target = join(suite.host.home, 'Documents', 'amal.pdf');
    await queueDialogAnswers(page, suite.host, [target]);
    const saving = noticeMark(page);
    await dialog(page).locator('[data-recipient="1"] [data-download-statement]').click();
    await told(page, 'Saved the PDF for Amal Hassan.', { since: saving, shown: 'statements notice' });
    let requests = await dialogRequests(page, suite.host);
    assert.equal(requests.at(-1).operation, 'save');
    assert.equal(requests.at(-1).options.defaultPath, join(suite.host.home, 'Documents', `MorvantaTime_Amal_Hassan_1_${month_start}_${month_end}.pdf`));
    assert.deepEqual(requests.at(-1).options.filters, [{ name: 'PDF statement', extensions: ['pdf'] }]);
    assert.equal(readFileSync(target).subarray(0, 5).toString(), '%PDF-');

    const folder = join(suite.host.home, 'Documents', 'statements');
    mkdirSync(folder, { recursive: true });
    await queueDialogAnswers(page, suite.host, [folder]);
    const savingAll = noticeMark(page);
    await dialog(page).locator('[data-download-all]').click();
    await told(page, 'Saved 2 PDFs in a new MorvantaTime subfolder inside your selected folder.', { since: savingAll, shown: 'statements notice' });
    requests = await dialogRequests(page, suite.host);
    assert.equal(requests.at(-1).operation, 'open');
    assert.equal(requests.at(-1).options.directory, true);
    assert.equal(requests.at(-1).options.title, 'Choose a folder for payroll statements');
    assert.equal(requests.at(-1).options.defaultPath, join(suite.host.home, 'Documents'));
    const [made] = readdirSync(folder);
    assert.match(made, /^MorvantaTime_[0-9a-f-]{36}$/);
    assert.deepEqual(readdirSync(join(folder, made)).sort(), [1, 2].map((uid) => `MorvantaTime_${month_start}_${month_end}_${uid}.pdf`));

    // A cancelled folder choice writes nothing and says nothing new.
    await queueDialogAnswers(page, suite.host, [null]);
    await dialog(page).locator('[data-download-all]').click();
    await page.waitForFunction(() => !document.querySelector('[data-download-all]')?.disabled);
    assert.equal(readdirSync(folder).length, 1);
    assert.ok(existsSync(target));
    await page.context().close();
  });

  test('Arabic: the preview by keyboard, with its arrows mirrored', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await openStatements(page, 'الفترات المحفوظة');
    await dialog(page).locator('[data-recipient="1"] [data-preview-statement]').focus();
    await page.keyboard.press('Enter');
    await preview(page).locator('img[data-preview-page="0"]').waitFor();
    const rotation = (selector) => preview(page).locator(`${selector} svg`).evaluate((icon) => getComputedStyle(icon).rotate);
    assert.equal(await rotation('[data-next-page]'), '180deg');
    assert.equal(await rotation('[data-previous-page]'), '180deg');
    // The next page button sits to the left of the previous one.
    const next = await preview(page).locator('[data-next-page]').boundingBox();
    const previous = await preview(page).locator('[data-previous-page]').boundingBox();
    assert.ok(next.x < previous.x);
    await preview(page).locator('[data-next-page]').focus();
    await page.keyboard.press('Enter');
    await preview(page).locator('img[data-preview-page="1"]').waitFor();
    await allSettled(page);
    // As drawn: the next page and the next employee point left, towards the
    // end of a right-to-left line; the previous ones right.
    const drawn = {};
    for (const button of ['previous-page', 'next-page', 'previous-employee', 'next-employee']) drawn[button] = await drawnDirection(page, preview(page).locator(`[data-${button}] svg`));
    assert.deepEqual(drawn, { 'previous-page': 'right', 'next-page': 'left', 'previous-employee': 'right', 'next-employee': 'left' });
    await page.screenshot({ path: `${artifacts}/statement-preview-ar.png` });
    await page.keyboard.press('Escape');
    await preview(page).waitFor({ state: 'detached' });
    await dialog(page).waitFor();
    await page.context().close();
  });
});
