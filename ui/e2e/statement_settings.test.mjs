// The statements dialog's settings tab on the loopback host with the real
// backend, the messaging service played by the Node fake Graph API: a typed
// token finds the numbers, a sender its templates, the save prepares again
// and checks, the connected badge follows the check, the consent and the
// edits; a failing check, manual sharing, the help pages through the link
// opener, and the company name and logo chosen through the file dialog.
// Screenshots of the tab in English and Arabic go to ui/e2e-artifacts/.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';
import { dialogRequests, invokeThroughPage, noticeMark, openHostPage, queueDialogAnswers, startHost, told } from './fixture.mjs';
import { openSavedPeriod, seedFinalizedMonth } from './payroll_month.mjs';
import { graphNumber, graphTemplate, reply, startFakeGraph } from '../../tests/support/fake_graph.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const token = 'EAAG-settings-e2e-token';
const guide = 'https://developers.facebook.com/docs/whatsapp/cloud-api/get-started';
const metaSettings = 'https://business.facebook.com/settings/system-users';

const staff = [
  { uid: 1, user_id: '101', name: 'Amal Hassan', phone: '0100 123 4567' },
  { uid: 2, user_id: '102', name: 'Basem Nader', phone: '0100 765 4321' },
];

// A PNG of a wide blue mark with a gold band, as a shop's logo might be.
function logoPng(width = 160, height = 64) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x += 1) {
      const band = y > height * 0.4 && y < height * 0.6;
      row.set(band ? [230, 176, 40] : [22, 78, 160], 1 + x * 3);
    }
    rows.push(row);
  }
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}
const gif = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAAAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');

// One host per language, each on its own fake Graph API and its own month.
async function startWorld() {
  const graph = await startFakeGraph();
  graph.token(token, [
    {
      id: '111',
      name: 'Cairo branch',
      numbers: [graphNumber('9001', '+20 100 000 0001'), graphNumber('9002', '+20 100 000 0002', { verifiedName: '' })],
      templates: [graphTemplate('payroll_statement'), graphTemplate('payroll_statement', 'ar')],
    },
  ]);
  const host = await startHost({ graphOrigin: graph.url });
  const world = { graph, host, period: null, contexts: [] };
  const page = await openPage(world);
  world.period = await seedFinalizedMonth(page, host, staff);
  await page.context().close();
  return world;
}

async function endWorld(world) {
  for (const context of world?.contexts ?? []) await context.close().catch(() => {});
  await world?.host.stop();
  await world?.graph.close();
}

const openPage = (world, options) => openHostPage(world.host, world.contexts, options);

const dialog = (page) => page.locator('[data-statements-dialog]');
const settingsTab = (page) => dialog(page).locator('[data-settings-tab-panel]');
const details = (page) => dialog(page).locator('[data-whatsapp-details]');
const badge = (page) => dialog(page).locator('[data-delivery-badge]');
const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
const idle = (page) => page.waitForFunction(() => !document.querySelector('[data-whatsapp-busy]') && !document.querySelector('[data-statements-preparing]'));
const text = async (locator) => (await locator.textContent()).replace(/\s+/g, ' ').trim();

// Opens the month's statements from its period card; `by_keyboard` presses
// Enter on the button.
async function openStatements(page, world, { saved_periods = 'Saved periods', by_keyboard = false } = {}) {
  await openSavedPeriod(page, world.period, saved_periods);
  const button = page.locator('[data-period-statements]');
  if (by_keyboard) {
    await button.focus();
    await page.keyboard.press('Enter');
  } else {
    await button.click();
  }
  await dialog(page).locator('[data-recipient="1"]').waitFor();
  await idle(page);
}

async function showSettings(page) {
  await dialog(page).locator('[data-statements-tab="settings"]').click();
  await settingsTab(page).waitFor();
}

async function openDetails(page) {
  if ((await details(page).getAttribute('open')) === null) await details(page).locator('summary').click();
}

// The entries of a list of the kit's select, read from its open list; the
// list is closed again by Escape.
async function listEntries(page, trigger) {
  await trigger.click();
  const list = page.getByRole('listbox');
  await list.waitFor();
  const entries = await list.getByRole('option').evaluateAll((options) => options.map((option) => option.textContent.trim()));
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'detached' });
  return entries;
}

async function choose(page, trigger, entry) {
  await trigger.click();
  await page.getByRole('option', { name: entry, exact: true }).click();
  await page.getByRole('listbox').waitFor({ state: 'detached' });
}

const senderList = (page) => details(page).locator('[data-sender]');
const templateList = (page) => details(page).getByRole('combobox', { name: /Approved template name|اسم القالب المعتمد/ });
const transportList = (page) => details(page).getByRole('combobox', { name: /Connection method|طريقة الاتصال/ });

describe('statements settings tab', () => {
  let world;
  before(async () => {
    world = await startWorld();
  });
  after(() => endWorld(world));

  test('manual sharing: its hint, the sharing badge, no check', async () => {
    const page = await openPage(world);
    const checks = world.graph.requests.length;
    await openStatements(page, world);
    assert.equal(await text(badge(page)), 'Manual sharing');
    assert.equal(await dialog(page).locator('[data-setup-hint]').count(), 0);
    await showSettings(page);
    // The branding comes first, then the connection's closed details.
    const sections = await settingsTab(page).locator('[data-statement-branding], [data-whatsapp-settings]').evaluateAll((all) =>
      all.map((one) => (one.hasAttribute('data-statement-branding') ? 'branding' : 'whatsapp')),
    );
    assert.deepEqual(sections, ['branding', 'whatsapp']);
    assert.equal(await details(page).getAttribute('open'), null);
    await openDetails(page);
    assert.equal(await text(transportList(page)), 'Share PDFs in the WhatsApp app');
    assert.match(await text(details(page).locator('[data-manual-hint]')), /^Download the PDFs, open each employee’s WhatsApp chat/);
    assert.equal(await details(page).locator('[data-whatsapp-token]').count(), 0);
    assert.equal(world.graph.requests.length, checks);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-manual-en.png` });
    await page.context().close();
  });

  test('a typed token finds the numbers, a sender its templates; the save prepares again, checks and connects with consent', async () => {
    const page = await openPage(world);
    await openStatements(page, world);
    await showSettings(page);
    await openDetails(page);
    await choose(page, transportList(page), 'WhatsApp Business Cloud API');
    assert.equal(await dialog(page).locator('[data-unsaved-settings]').count(), 1);

    // A help button reaches the link opener, which reports it.
    await details(page).locator('[data-help="setup_guide"]').click();
    assert.equal(await world.host.errorLine(/^open https:\/\/developers/), `open ${guide}`);
    await details(page).locator('[data-help="meta_settings"]').click();
    assert.equal(await world.host.errorLine(/^open https:\/\/business/), `open ${metaSettings}`);

    const discover = details(page).locator('[data-discover]');
    assert.ok(await discover.isDisabled());
    const tokenField = details(page).locator('[data-whatsapp-token]');
    assert.equal(await tokenField.getAttribute('type'), 'password');
    assert.equal(await tokenField.getAttribute('autocomplete'), 'new-password');
    await tokenField.fill(token);
    await discover.click();
    await idle(page);
    assert.deepEqual(await listEntries(page, senderList(page)), [
      'Select your WhatsApp number',
      '+20 100 000 0001 · Nile Cafe',
      '+20 100 000 0002 · Cairo branch',
    ]);
    await choose(page, senderList(page), '+20 100 000 0001 · Nile Cafe');
    await idle(page);
    assert.deepEqual(await listEntries(page, templateList(page)), [
      'Select an approved statement template',
      'payroll_statement · en_US',
      'payroll_statement · ar',
    ]);
    await choose(page, templateList(page), 'payroll_statement · en_US');

    // Saved without the consent: checked, back on the statements, not connected.
    const prepared = page.waitForRequest('**/ipc/whatsapp_prepare');
    const checked = page.waitForRequest('**/ipc/whatsapp_check_connection');
    await details(page).locator('[data-save-connection]').click();
    await prepared;
    await checked;
    await dialog(page).locator('[data-statements-tab="reports"][aria-selected="true"]').waitFor();
    await idle(page);
    assert.equal(await badge(page).count(), 0);
    assert.equal(await text(dialog(page).locator('[data-setup-message]')), 'PDFs are ready. Connect WhatsApp when you want automatic sending.');

    // With the consent ticked and saved: verified, and the badge shows.
    await showSettings(page);
    await openDetails(page);
    assert.equal(await details(page).locator('[data-whatsapp-token]').inputValue(), '');
    assert.equal(await details(page).locator('[data-whatsapp-token]').getAttribute('placeholder'), 'Leave blank to keep saved token');
    await details(page).locator('[data-whatsapp-consent]').click();
    assert.equal(await text(dialog(page).locator('[data-unsaved-settings]')), 'Save the connection changes before sending.');
    await details(page).locator('[data-save-connection]').click();
    await dialog(page).locator('[data-statements-tab="reports"][aria-selected="true"]').waitFor();
    await badge(page).filter({ hasText: 'WhatsApp connected' }).waitFor();
    assert.equal(await dialog(page).locator('[data-setup-hint]').count(), 0);
    await showSettings(page);
    assert.equal(await text(settingsTab(page).locator('[data-verified-sender]')), 'Verified sender: +20 100 000 0001');
    assert.equal(await details(page).getAttribute('open'), null);

    // The token went only into the Authorization header.
    assert.ok(world.graph.requests.length > 0);
    for (const request of world.graph.requests) {
      assert.equal(request.authorization, `Bearer ${token}`);
      assert.ok(!JSON.stringify(request.query).includes(token));
    }
    assert.ok(!(await page.content()).includes(token));
    await page.context().close();
  });

  test('reopened: checked again, the saved pair still selectable; an edit removes the badge and shows the unsaved line', async () => {
    const page = await openPage(world);
    await openStatements(page, world);
    await badge(page).filter({ hasText: 'WhatsApp connected' }).waitFor();
    await showSettings(page);
    await openDetails(page);
    assert.equal(await text(senderList(page)), '+20 100 000 0001');
    assert.deepEqual(await listEntries(page, senderList(page)), ['Select your WhatsApp number', '+20 100 000 0001']);
    assert.deepEqual(await listEntries(page, templateList(page)), ['Select an approved statement template', 'payroll_statement · en_US']);
    await settingsTab(page).locator('[data-verified-sender]').scrollIntoViewIfNeeded();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-connected-en.png` });

    await details(page).locator('[data-whatsapp-country]').fill('SA');
    assert.equal(await badge(page).count(), 0);
    assert.equal(await settingsTab(page).locator('[data-verified-sender]').count(), 0);
    assert.equal(await text(settingsTab(page).locator('[data-unsaved-settings]')), 'Save the connection changes before sending.');
    await details(page).locator('[data-whatsapp-country]').fill('EG');
    await badge(page).filter({ hasText: 'WhatsApp connected' }).waitFor();
    await page.context().close();
  });

  test('a failing check shows its text in the setup hint and opens the details with it', async () => {
    world.graph.script('GET', '/phone_numbers', reply(200, JSON.stringify({ data: [graphNumber('9001', '+20 100 000 0001', { status: 'FLAGGED' })] })));
    const page = await openPage(world);
    await openStatements(page, world);
    const message = 'Meta reports that this sender is not connected or has low quality.';
    assert.ok((await text(dialog(page).locator('[data-setup-message]'))).startsWith(message));
    assert.equal(await badge(page).count(), 0);
    await dialog(page).locator('[data-setup-action]').click();
    await settingsTab(page).waitFor();
    assert.notEqual(await details(page).getAttribute('open'), null);
    assert.ok((await text(settingsTab(page).locator('[data-whatsapp-message]'))).startsWith(message));
    // Brought into view below the report appearance.
    const summary = await details(page).locator('summary').boundingBox();
    const panel = await dialog(page).getByRole('tabpanel').boundingBox();
    assert.ok(Math.abs(summary.y - panel.y) < 24, `${summary.y} ${panel.y}`);
    await settingsTab(page).locator('[data-whatsapp-message]').scrollIntoViewIfNeeded();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-failing-en.png` });

    // Refresh checks again; the service is well again.
    await dialog(page).locator('[data-statements-tab="reports"]').click();
    await dialog(page).locator('[data-statements-refresh]').click();
    await badge(page).filter({ hasText: 'WhatsApp connected' }).waitFor();
    await page.context().close();
  });

  test('branding: a name and a logo chosen through the file dialog, Remove logo, a GIF refused', async () => {
    const page = await openPage(world);
    const logo = join(world.host.root, 'logo.jpg');
    writeFileSync(logo, logoPng());
    await openStatements(page, world);
    await showSettings(page);
    const branding = settingsTab(page).locator('[data-statement-branding]');
    await branding.getByLabel('Company name').fill('  Nile Cafe ');
    await queueDialogAnswers(page, world.host, [logo]);
    await branding.locator('[data-choose-logo]').click();
    await branding.locator('[data-logo-selected]').waitFor();
    const request = (await dialogRequests(page, world.host)).at(-1);
    assert.equal(request.operation, 'open');
    assert.deepEqual(request.options.filters, [{ name: 'PNG or JPEG image', extensions: ['png', 'jpg', 'jpeg'] }]);
    const saving = noticeMark(page);
    await branding.locator('[data-save-branding]').click();
    await told(page, 'Report appearance saved. Preview a PDF to see it.', { since: saving, shown: 'statements notice' });
    const stored = await invokeThroughPage(page, world.host, 'statement_get_branding');
    assert.equal(stored.company_name, 'Nile Cafe');
    assert.equal(stored.logo_data_url, `data:image/png;base64,${logoPng().toString('base64')}`);

    await showSettings(page);
    assert.equal(await text(branding.locator('[data-branding-heading]')), 'Company name and logo · Nile Cafe');
    assert.equal(await branding.getByLabel('Company name').inputValue(), 'Nile Cafe');
    const preview = branding.locator('[data-logo-preview] img');
    assert.equal(await preview.getAttribute('alt'), 'Company logo');
    // A box 5 rem wide and 3 rem high.
    const box = await branding.locator('[data-logo-preview]').boundingBox();
    const rem = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
    assert.deepEqual([box.width / rem, box.height / rem], [5, 3]);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-branding-en.png` });

    // Removal waits for the save.
    await branding.locator('[data-remove-logo]').click();
    assert.equal(await preview.count(), 0);
    assert.equal((await invokeThroughPage(page, world.host, 'statement_get_branding')).logo_data_url, stored.logo_data_url);
    await branding.locator('[data-save-branding]').click();
    // The notice of the first save still stands with the same words, so the
    // page shows nothing new: the save is awaited where it lands.
    await dialog(page).locator('[data-statements-notice]').waitFor();
    for (const deadline = Date.now() + 120_000; Date.now() < deadline; ) {
      if ((await invokeThroughPage(page, world.host, 'statement_get_branding')).logo_data_url === '') break;
      await new Promise((wait) => setTimeout(wait, 100));
    }
    assert.deepEqual(await invokeThroughPage(page, world.host, 'statement_get_branding'), { company_name: 'Nile Cafe', logo_data_url: '' });

    // A GIF named .png is refused with its text; nothing changes.
    const notPng = join(world.host.root, 'logo.png');
    writeFileSync(notPng, gif);
    await showSettings(page);
    await queueDialogAnswers(page, world.host, [notPng]);
    await branding.locator('[data-choose-logo]').click();
    await branding.locator('[data-logo-selected]').waitFor();
    await branding.locator('[data-save-branding]').click();
    const error = dialog(page).locator('[data-statements-error]');
    await error.waitFor();
    assert.equal(await text(error), 'Choose a valid PNG or JPEG up to 2 MB and 4096 pixels per side.');
    assert.equal(await settingsTab(page).count(), 1);
    assert.deepEqual(await invokeThroughPage(page, world.host, 'statement_get_branding'), { company_name: 'Nile Cafe', logo_data_url: '' });
    await page.context().close();
  });
});

// Everything again by keyboard, right to left: the branding, then the
// connection from a typed token to the connected badge.
describe('statements settings tab in Arabic, by keyboard', () => {
  let world;
  before(async () => {
    world = await startWorld();
  });
  after(() => endWorld(world));

  const press = async (page, locator, key = 'Enter') => {
    await locator.focus();
    await page.keyboard.press(key);
  };
  // Opens a select by keyboard and moves to `entry`.
  async function chooseByKeyboard(page, trigger, entry) {
    await press(page, trigger, 'Enter');
    const list = page.getByRole('listbox');
    await list.waitFor();
    const names = await list.getByRole('option').evaluateAll((options) => options.map((option) => option.textContent.trim()));
    const at = names.indexOf(entry);
    assert.ok(at >= 0, `${entry} in ${names}`);
    await page.keyboard.press('Home');
    for (let step = 0; step < at; step += 1) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await list.waitFor({ state: 'detached' });
  }

  test('branding, manual sharing, the connection and a failing check', async () => {
    const page = await openPage(world, { locale: 'ar-EG' });
    await openStatements(page, world, { saved_periods: 'الفترات المحفوظة', by_keyboard: true });
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    assert.equal(await text(badge(page)), 'مشاركة يدوية');
    await press(page, dialog(page).getByRole('tab', { name: 'الكشوف' }), 'ArrowLeft');
    await settingsTab(page).waitFor();

    // The branding: name typed, logo chosen and saved by keyboard.
    const logo = join(world.host.root, 'شعار.png');
    writeFileSync(logo, logoPng());
    const branding = settingsTab(page).locator('[data-statement-branding]');
    await branding.getByLabel('اسم الشركة').focus();
    await page.keyboard.type('مقهى النيل');
    await queueDialogAnswers(page, world.host, [logo]);
    await press(page, branding.locator('[data-choose-logo]'));
    await branding.locator('[data-logo-selected]').waitFor();
    const saving = noticeMark(page);
    await press(page, branding.locator('[data-save-branding]'));
    await told(page, 'تم حفظ مظهر التقرير. عاين ملف PDF لرؤيته.', { since: saving, shown: 'statements notice' });
    await press(page, dialog(page).getByRole('tab', { name: 'الكشوف' }), 'ArrowLeft');
    await branding.locator('[data-logo-preview]').waitFor();
    assert.equal(await text(branding.locator('[data-branding-heading]')), 'اسم الشركة وشعارها · مقهى النيل');
    // Right to left: the heading and the field start at the right edge.
    const panel = await settingsTab(page).boundingBox();
    const field = await branding.getByLabel('اسم الشركة').boundingBox();
    assert.ok(field.x + field.width > panel.x + panel.width - 24);
    const preview = await branding.locator('[data-logo-preview]').boundingBox();
    const chooser = await branding.locator('[data-choose-logo]').boundingBox();
    assert.ok(preview.x > chooser.x);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-branding-ar.png` });

    // Manual sharing: the details open by keyboard, with the hint.
    await press(page, details(page).locator('summary'));
    await details(page).locator('[data-manual-hint]').waitFor();
    assert.match(await text(details(page).locator('[data-manual-hint]')), /^نزّل ملفات PDF/);
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-manual-ar.png` });

    // The connection by keyboard.
    await chooseByKeyboard(page, transportList(page), 'واجهة WhatsApp Business Cloud API');
    await details(page).locator('[data-whatsapp-token]').focus();
    await page.keyboard.type(token);
    await press(page, details(page).locator('[data-discover]'));
    await idle(page);
    await chooseByKeyboard(page, senderList(page), '+20 100 000 0001 · Nile Cafe');
    await idle(page);
    await chooseByKeyboard(page, templateList(page), 'payroll_statement · ar');
    await press(page, details(page).locator('[data-whatsapp-consent]'), 'Space');
    await press(page, details(page).locator('[data-save-connection]'));
    await dialog(page).locator('[data-statements-tab="reports"][aria-selected="true"]').waitFor();
    await badge(page).filter({ hasText: 'واتساب متصل' }).waitFor();
    await press(page, dialog(page).getByRole('tab', { name: 'الكشوف' }), 'ArrowLeft');
    await settingsTab(page).locator('[data-verified-sender]').waitFor();
    await press(page, details(page).locator('summary'));
    await settingsTab(page).locator('[data-verified-sender]').scrollIntoViewIfNeeded();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-connected-ar.png` });
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });

    // A failing check at the next opening. Until the check starts, the hint
    // stands with its own words and its action goes while the check runs, so
    // the action is pressed once the check's words are in it.
    world.graph.script('GET', '/phone_numbers', reply(200, JSON.stringify({ data: [] })));
    const missing = 'هذا الرقم لا يتبع حساب واتساب المحدد.';
    await press(page, page.locator('[data-period-statements]'));
    await dialog(page).locator('[data-setup-message]', { hasText: missing }).waitFor();
    await idle(page);
    await press(page, dialog(page).locator('[data-setup-action]'));
    await settingsTab(page).locator('[data-whatsapp-message]').waitFor();
    assert.ok((await text(settingsTab(page).locator('[data-whatsapp-message]'))).startsWith(missing));
    assert.notEqual(await details(page).getAttribute('open'), null);
    await settingsTab(page).locator('[data-whatsapp-message]').scrollIntoViewIfNeeded();
    await allSettled(page);
    await page.screenshot({ path: `${artifacts}/statement-settings-failing-ar.png` });
    await page.context().close();
  });
});
