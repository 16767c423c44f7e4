// Journey step 9: the finalized month's statements. The batch prepared from
// the saved period, one statement previewed, every PDF exported into a
// folder and read back (one per employee, Arabic names shaped and embedded
// in the program's Arabic face), and the month's table as a workbook read
// back with openpyxl.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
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

export const steps = [{ name: 'statements', run: statements }];
