// Journey step 9: the finalized month's statements. The batch prepared from
// the saved period, one statement previewed, every PDF exported into a
// folder and read back (one per employee, Arabic names shaped and embedded
// in the program's Arabic face), and the month's table as a workbook read
// back with openpyxl.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { graphNumber, graphTemplate } from '../../../tests/support/fake_graph.mjs';
import { centsOf, openPage } from './steps_records_payroll.mjs';

const arabic = /[\u0600-\u06FF]/;

// Whether a name reads back from a PDF's text word by word, in its own
// order. The reader gives the two letters of an Arabic ligature (lam with
// alef maksura, say) back to front, so a word may differ from the name's by
// one pair of neighbours swapped; a name drawn unshaped, letter by letter in
// visual order, reads back reversed and fails.
function readsBack(text, name) {
  const words = new Set(text.split(/[\s\u200e\u200f\u202a-\u202e]+/));
  const swaps = (word) => [...word].slice(1).map((_, at) => [...word.slice(0, at), word[at + 1], word[at], ...word.slice(at + 2)].join(''));
  return name.split(/\s+/).every((word) => words.has(word) || swaps(word).some((swapped) => words.has(swapped)));
}

// A PDF's text as poppler reads it, and its faces.
const pdfText = (path) => execFileSync('pdftotext', [path, '-'], { encoding: 'utf8' });
const pdfFaces = (path) =>
  execFileSync('pdffonts', [path], { encoding: 'utf8' })
    .split('\n')
    .slice(2)
    .filter((line) => line.trim() !== '')
    .map((line) => line.split(/\s+/)[0].replace(/^[A-Z]{6}\+/, ''));

// A workbook's first sheet as rows of values, read by Debian's openpyxl.
function workbookRows(path) {
  const script = [
    'import json, sys, openpyxl',
    'sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]',
    'print(json.dumps({"title": sheet.title, "filter": sheet.auto_filter.ref, "frozen": sheet.freeze_panes,',
    '  "rows": [[cell.value for cell in row] for row in sheet.iter_rows()]}, ensure_ascii=False))',
  ].join('\n');
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' }));
}

async function statements(world) {
  const { page, t } = world;
  const period = world.facts.period;
  assert.ok(period, 'the payroll step saved and finalized the month');
  const detail = await world.invoke('payroll_get_period', { periodId: period.id });
  const { start_date: start, end_date: end } = detail.period;

  // The finalized period's statements, prepared from the saved period.
  await openPage(world, 'payroll');
  await page.locator('[data-payroll-page]').getByRole('radio', { name: t('payroll.view.periods'), exact: true }).click();
  await page.locator(`[data-period-card="${period.id}"]`).click();
  await page.locator(`[data-open-period="${period.id}"]`).waitFor();
  const prepared = page.waitForRequest('**/ipc/whatsapp_prepare');
  await page.locator('[data-period-statements]').click();
  assert.deepEqual((await prepared).postDataJSON(), { source: { kind: 'period', period_id: period.id }, locale: world.lang });
  const dialog = page.locator('[data-statements-dialog]');
  await dialog.locator('[data-recipient]').first().waitFor();
  assert.equal(await dialog.locator('[data-recipient]').count(), detail.entries.length);
  for (const entry of detail.entries) {
    const row = dialog.locator(`[data-recipient="${entry.user_id}"]`);
    assert.match(await row.textContent(), new RegExp(entry.user_name));
    const net = (await row.locator('[data-recipient-net]').textContent()).trim();
    assert.equal(centsOf(net), entry.net_cents, `statement net of ${entry.user_name}`);
  }
  assert.equal((await dialog.locator('[data-pdf-count]').textContent()).trim(), t('payroll.statements.pdf_count', { count: detail.entries.length }));
  await world.assertAtStart(dialog, dialog.getByRole('heading').first(), 'statements title');
  await world.shot('statements');

  // One statement previewed: its first page, named for the employee.
  const first = detail.entries.find((entry) => arabic.test(entry.user_name)) ?? detail.entries[0];
  await dialog.locator(`[data-recipient="${first.user_id}"] [data-preview-statement]`).click();
  const preview = page.locator('[data-statement-preview]');
  const picture = preview.locator('img[data-preview-page="0"]');
  await picture.waitFor();
  assert.equal(await picture.getAttribute('alt'), t('payroll.statements.preview_alt', { name: first.user_name, page: 1 }));
  assert.equal(await picture.evaluate((image) => image.complete && image.naturalWidth > 0), true);
  await world.shot('statement-preview');
  await page.keyboard.press('Escape');
  await preview.waitFor({ state: 'detached' });
  await dialog.waitFor();

  // Every PDF into a folder: one per employee, each naming its employee.
  const folder = join(world.host.home, 'Documents', `statements-${world.lang}`);
  mkdirSync(folder, { recursive: true });
  await world.queueFiles([folder]);
  await dialog.locator('[data-download-all]').click();
  await dialog.locator('[data-statements-notice]').filter({ hasText: t('payroll.whatsapp.exported', { count: detail.entries.length }) }).waitFor();
  const [made] = readdirSync(folder);
  assert.match(made, /^MorvantaTime_[0-9a-f-]{36}$/);
  const files = readdirSync(join(folder, made)).sort();
  assert.deepEqual(files, detail.entries.map((entry) => `MorvantaTime_${start}_${end}_${entry.user_id}.pdf`).sort());
  for (const entry of detail.entries) {
    const file = join(folder, made, `MorvantaTime_${start}_${end}_${entry.user_id}.pdf`);
    // An Arabic name reads back in its own order only when it was shaped
    // as one run of text in the Arabic face.
    const text = pdfText(file);
    assert.ok(readsBack(text, entry.user_name), `${entry.user_name} in ${file}:\n${text}`);
    if (arabic.test(entry.user_name)) assert.ok(pdfFaces(file).some((face) => face.startsWith('NotoSansArabic')), `the Arabic face in ${file}`);
  }
  await world.shot('statements-exported');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  // The month's table as a workbook. No screen offers the spreadsheet yet,
  // so it is written by the program's own command through the page's bridge,
  // from the period the page shows, and read back with openpyxl.
  const headers = ['employee', 'days', 'regular', 'overtime', 'gross', 'deductions', 'net'].map((key) => t(`payroll.csv.${key}`));
  const rows = detail.entries.map((entry) => [
    entry.user_name,
    entry.days_present,
    entry.minutes_regular,
    entry.minutes_overtime,
    entry.gross_cents / 100,
    entry.deductions_cents / 100,
    entry.net_cents / 100,
  ]);
  const workbook = join(world.host.home, 'Documents', `payroll-${world.lang}.xlsx`);
  const title = `${start} → ${end}`;
  assert.equal(await world.invoke('export_xlsx', { path: workbook, sheet: title.replaceAll('-', ''), title, subtitle: null, headers, rows }), workbook);
  const read = workbookRows(workbook);
  assert.equal(read.rows[0][0], title);
  assert.deepEqual(read.rows[1], headers);
  assert.deepEqual(read.rows.slice(2), rows);
  assert.equal(read.filter, `A2:G${rows.length + 2}`);
  assert.equal(read.frozen, 'A3');
  const sum = (index) => Math.round(read.rows.slice(2).reduce((total, row) => total + row[index] * 100, 0));
  assert.deepEqual([sum(4), sum(5), sum(6)], [
    detail.entries.reduce((total, entry) => total + entry.gross_cents, 0),
    detail.entries.reduce((total, entry) => total + entry.deductions_cents, 0),
    detail.entries.reduce((total, entry) => total + entry.net_cents, 0),
  ]);
}

// The messaging account the owner connects: one sender, the statement
// template in both languages (the fake's side of the world).
const cloud = { token: 'EAAG-journey-token', account: '111', sender: '9001', display: '+20 100 000 0001', name: 'Journey Shop' };

// Three employees get a mobile number on their sheet; the cloud connection
// is set up on the statements' settings tab; two of the three agree to get
// their statement on WhatsApp and receive it through the fake cloud API,
// the third, who did not agree, is refused and gets nothing.
async function sendStatements(world) {
  const { page, t, shop } = world;
  const period = world.facts.period;
  world.fakes.graph.token(cloud.token, [
    {
      id: cloud.account,
      name: cloud.name,
      numbers: [graphNumber(cloud.sender, cloud.display, { verifiedName: cloud.name })],
      templates: [graphTemplate('payroll_statement'), graphTemplate('payroll_statement', 'ar')],
    },
  ]);
  const people = [shop.staff.main[0], shop.staff.main[1], shop.staff.main[5]].map((person) => ({
    ...person,
    uid: world.facts.employees[person.user_id].uid,
    typed: `0100 200 ${person.user_id}`,
    international: `20100200${person.user_id}`,
  }));

  // The numbers, typed on each employee's sheet.
  await openPage(world, 'users');
  for (const person of people) {
    await page.locator(`[data-user-id="${person.uid}"] [role=cell]`).nth(1).click();
    await page.locator('[data-employee-sheet=view]').waitFor();
    await page.locator('[data-sheet-edit]').click();
    const form = page.locator('[data-employee-sheet=edit]');
    // Typed once the form holds the employee, as a person sees it filled.
    await page.waitForFunction((name) => document.querySelector('[data-employee-sheet=edit] input[name=name]')?.value === name, person.name);
    await form.locator('input[name=phone]').fill(person.typed);
    const saving = world.mark();
    await form.getByRole('button', { name: t('common.save') }).click();
    await page.locator('[data-employee-sheet]').waitFor({ state: 'detached' });
    await world.told(t('users.saved'), saving);
    await world.dismissToasts();
  }
  assert.deepEqual(
    (await world.sql(`SELECT phone FROM users WHERE uid IN (${people.map((person) => person.uid).join(',')}) ORDER BY uid`)).map((row) => row.phone),
    [...people].sort((a, b) => a.uid - b.uid).map((person) => person.typed),
  );

  // The connection, set up on the statements' settings tab.
  await openPage(world, 'payroll');
  await page.locator('[data-payroll-page]').getByRole('radio', { name: t('payroll.view.periods'), exact: true }).click();
  await page.locator(`[data-period-card="${period.id}"]`).click();
  await page.locator(`[data-open-period="${period.id}"]`).waitFor();
  await page.locator('[data-period-statements]').click();
  const dialog = page.locator('[data-statements-dialog]');
  const idle = () => page.waitForFunction(() => !document.querySelector('[data-whatsapp-busy]') && !document.querySelector('[data-statements-preparing]'));
  await dialog.locator('[data-recipient]').first().waitFor();
  await idle();
  await dialog.locator('[data-statements-tab="settings"]').click();
  const details = dialog.locator('[data-whatsapp-details]');
  await details.waitFor();
  if ((await details.getAttribute('open')) === null) await details.locator('summary').click();
  const choose = async (trigger, entry) => {
    await trigger.click();
    await page.getByRole('option', { name: entry, exact: true }).click();
    await page.getByRole('listbox').waitFor({ state: 'detached' });
  };
  await choose(details.getByRole('combobox', { name: t('payroll.whatsapp.transport') }), t('payroll.whatsapp.cloud.option'));
  await details.locator('[data-whatsapp-token]').fill(cloud.token);
  await details.locator('[data-discover]').click();
  await idle();
  await choose(details.locator('[data-sender]'), `${cloud.display} · ${cloud.name}`);
  await idle();
  await choose(details.getByRole('combobox', { name: t('payroll.whatsapp.template') }), `payroll_statement · ${world.lang === 'ar' ? 'ar' : 'en_US'}`);
  await details.locator('[data-whatsapp-consent]').click();
  await world.shot('statements-connection');
  await details.locator('[data-save-connection]').click();
  await dialog.locator('[data-statements-tab="reports"][aria-selected="true"]').waitFor();
  await dialog.locator('[data-delivery-badge]').filter({ hasText: t('payroll.statements.connected') }).waitFor();
  await idle();

  // Each with a number waits for the employee's permission; two give it.
  const row = (person) => dialog.locator(`[data-recipient="${person.uid}"]`);
  for (const person of people) await dialog.locator(`[data-recipient="${person.uid}"][data-status="consent_required"]`).waitFor();
  const [first, second, refused] = people;
  for (const person of [first, second]) {
    await row(person).locator('[data-recipient-consent]').click();
    await dialog.locator(`[data-recipient="${person.uid}"][data-status="ready"]`).waitFor();
  }
  const send = dialog.locator('[data-send-all]');
  await send.filter({ hasText: t('payroll.whatsapp.send_all', { count: 2 }) }).waitFor();
  const messages = () => world.fakes.graph.requests.filter((request) => request.method === 'POST' && request.path.endsWith('/messages'));
  const before = messages().length;
  await send.click();
  const detail = await world.invoke('payroll_get_period', { periodId: period.id });
  await dialog
    .locator('[data-statements-notice]')
    .filter({ hasText: t('payroll.whatsapp.completed', { count: 2, total: detail.entries.length }) })
    .waitFor();
  for (const person of [first, second]) await dialog.locator(`[data-recipient="${person.uid}"][data-status="submitted"]`).waitFor();
  assert.equal(await row(refused).getAttribute('data-status'), 'consent_required');
  await send.filter({ hasText: t('payroll.whatsapp.send_all', { count: 0 }) }).waitFor();
  // Through the cloud API exactly two template messages, to the two who agreed.
  const sent = messages().slice(before).map((request) => JSON.parse(request.body.toString('utf8')));
  assert.deepEqual(sent.map((message) => message.to).sort(), [first.international, second.international].sort());
  assert.ok(sent.every((message) => message.type === 'template' && message.template.name === 'payroll_statement'), JSON.stringify(sent));
  await world.shot('statements-sent');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

export const steps = [
  { name: 'statements', run: statements },
  { name: 'statements-send', run: sendStatements },
];
