// The scheduler on the loopback host: real database and schedule commands,
// headless Chromium with its clock set to a known week. Screenshots of the
// week, the edit dialog and the catalogue in English and Arabic go to
// ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { closeContexts, dismissToasts, noticeMark, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';
import { dateField, dateFieldText, typeDate } from './date_field.mjs';
import { timeField, typeTime, typeTimeByKeys } from './time_field.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

async function openPage({ now = '2025-03-05T10:00:00', ...options } = {}) {
  const context = await startBrowser({ viewport: { width: 1366, height: 860 }, ...options });
  contexts.push(context);
  const page = await context.newPage();
  await page.clock.setFixedTime(new Date(now));
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

// Amal works a Monday template from January; Basem too, with one dated
// change over it on 3 March; Carima has nothing planned.
async function seed(page) {
  for (const table of ['shift_assignments', 'shift_templates', 'shift_defs', 'leave_requests', 'users']) {
    await sql(page, `DELETE FROM ${table}`);
  }
  for (const [uid, user_id, name] of [
    [1, '101', 'Amal Nasser'],
    [2, '102', 'Basem Fahmy'],
    [3, '103', 'Carima Adel'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, updated_at, needs_push) VALUES ($1, $2, $3, 0, datetime('now'), 0)", [
      uid,
      user_id,
      name,
    ]);
  }
  for (const uid of [1, 2]) {
    await sql(
      page,
      "INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, color, start_time, end_time, effective_from) VALUES ($1, 0, NULL, 'Morning', 'primary', '08:00', '16:00', '2025-01-06')",
      [uid],
    );
  }
  await sql(
    page,
    "INSERT INTO shift_assignments (user_id, date, shift_id, name, color, start_time, end_time, status, note) VALUES (2, '2025-03-03', NULL, 'Evening', 'info', '16:00', '23:00', 'scheduled', '')",
  );
}

async function openScheduler(page) {
  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Schedule|جدول الورديات)/ }).click();
  await page.locator('[data-employee-grid]').waitFor();
  await page.locator('[data-cell]').first().waitFor();
}

const cell = (page, uid, date) => page.locator(`[data-cell="${uid}|${date}"]`);
const shiftName = async (page, uid, date) => {
  const name = cell(page, uid, date).locator('[data-shift-name]');
  return (await name.count()) === 0 ? '' : (await name.innerText()).trim();
};
const waitName = (page, uid, date, name) =>
  page.waitForFunction(
    ([key, expected]) => (document.querySelector(`[data-cell="${key}"] [data-shift-name]`)?.textContent?.trim() ?? '') === expected,
    [`${uid}|${date}`, name],
  );
const dialog = (page) => page.locator('[data-edit-dialog]');
const settled = (page, selector) =>
  page.waitForFunction((s) => document.querySelector(s)?.getAnimations({ subtree: true }).length === 0, selector);

async function publish(page) {
  await page.locator('[data-publish]').click();
  await page.locator('[data-publish]').waitFor({ state: 'detached' });
}

describe('scheduler', () => {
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

  test('one date over a template, published, leaves the other Mondays to the template', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.equal((await page.locator('[data-week-label]').innerText()).trim(), '3 Mar – 9 Mar 2025');
    assert.equal(await shiftName(page, 1, '2025-03-03'), 'Morning');
    assert.equal(await shiftName(page, 2, '2025-03-03'), 'Evening');
    await page.screenshot({ path: `${artifacts}/scheduler-week-en.png` });

    await cell(page, 1, '2025-03-03').click();
    await dialog(page).waitFor();
    // A day with a template in effect opens on the weekly choice.
    assert.equal(await dialog(page).getByRole('radio', { name: 'Every Mon' }).getAttribute('aria-checked'), 'true');
    await settled(page, '[data-edit-dialog]');
    await page.screenshot({ path: `${artifacts}/scheduler-edit-en.png` });
    await dialog(page).getByRole('radio', { name: 'This date only' }).click();
    await dialog(page).locator('input[name=shift-name]').fill('Stocktake');
    await dialog(page).locator('[data-save-shift]').click();
    await dialog(page).waitFor({ state: 'detached' });
    assert.equal(await shiftName(page, 1, '2025-03-03'), 'Stocktake');
    await page.locator('[data-draft-hint]').waitFor();
    await publish(page);
    const rows = await sql(page, 'SELECT date, name FROM shift_assignments WHERE user_id = 1');
    assert.deepEqual(rows, [{ date: '2025-03-03', name: 'Stocktake' }]);
    await page.locator('[data-next-week]').click();
    await waitName(page, 1, '2025-03-10', 'Morning');
  });

  test('removing a template day stores a blank day; removing a dated change brings the template back', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    await cell(page, 1, '2025-03-03').focus();
    await page.keyboard.press('Delete');
    await waitName(page, 1, '2025-03-03', '');
    // The day's menu by keyboard: Shift+F10, then Override.
    await cell(page, 2, '2025-03-03').focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: 'Override' }).waitFor();
    await page.keyboard.press('Enter');
    await dialog(page).waitFor();
    // "Remove one-day change" asks for a second click.
    await dialog(page).locator('[data-remove-override]').click();
    assert.match(await dialog(page).locator('[data-remove-override]').innerText(), /Click again/);
    await dialog(page).locator('[data-remove-override]').click();
    await dialog(page).waitFor({ state: 'detached' });
    await waitName(page, 2, '2025-03-03', '');
    await publish(page);
    const rows = await sql(page, 'SELECT user_id, date, shift_id, name, start_time FROM shift_assignments ORDER BY user_id');
    assert.deepEqual(rows, [{ user_id: 1, date: '2025-03-03', shift_id: null, name: '', start_time: '' }]);
    await waitName(page, 2, '2025-03-03', 'Morning');
    assert.equal(await shiftName(page, 1, '2025-03-03'), '');
  });

  test('a weekly series from a later Monday; an until date before the day stores no end', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    await page.locator('[data-next-week]').click();
    await page.locator('[data-next-week]').click();
    await waitName(page, 1, '2025-03-17', 'Morning');
    await cell(page, 1, '2025-03-17').click();
    await dialog(page).waitFor();
    await dialog(page).locator('input[name=shift-name]').fill('Late');
    await typeDate(page, dateField(dialog(page), 'Until (optional)'), '2025-03-01');
    await dialog(page).locator('[data-save-shift]').click();
    await waitName(page, 1, '2025-03-17', 'Late');
    // The following Monday reads the stored template, so it shows "Late" only
    // once the series is written (the write's reload covers a week shown early).
    await page.locator('[data-next-week]').click();
    await waitName(page, 1, '2025-03-24', 'Late');
    const rows = await sql(page, 'SELECT day_of_week, name, effective_from, effective_to FROM shift_templates WHERE user_id = 1');
    assert.deepEqual(rows, [{ day_of_week: 0, name: 'Late', effective_from: '2025-03-17', effective_to: null }]);
    // The one template per weekday now starts later: earlier Mondays show nothing.
    await page.locator('[data-today]').click();
    await waitName(page, 1, '2025-03-03', '');
  });

  test('undo, pending changes across weeks and pages, and a failed third write', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    await cell(page, 1, '2025-03-03').focus();
    await page.keyboard.press('Delete');
    await waitName(page, 1, '2025-03-03', '');
    await page.keyboard.press('Control+z');
    await waitName(page, 1, '2025-03-03', 'Morning');
    assert.equal(await page.locator('[data-publish]').count(), 0);

    // Four days of Carima's week, one at a time.
    for (const date of ['2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07']) {
      await cell(page, 3, date).click();
      await dialog(page).waitFor();
      await dialog(page).getByRole('radio', { name: 'This date only' }).click();
      await dialog(page).locator('input[name=shift-name]').fill(`Day ${date.slice(8)}`);
      await dialog(page).locator('[data-save-shift]').click();
      await dialog(page).waitFor({ state: 'detached' });
    }
    await page.locator('[data-next-week]').click();
    await page.locator('[data-week-label]').filter({ hasText: '10 Mar' }).waitFor();
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Employees/ }).click();
    await page.locator('[data-users-page]').waitFor();
    await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^Schedule/ }).click();
    await page.locator('[data-previous-week], [data-prev-week]').first().click();
    await waitName(page, 3, '2025-03-05', 'Day 05');
    await page.locator('[data-draft-hint]').waitFor();
    assert.match(await page.locator('[data-publish]').innerText(), /Publish \(4\)/);

    let writes = 0;
    await page.route('**/ipc/save_shift_assignment', (route) => {
      writes += 1;
      if (writes === 3) return route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('disk I/O error') });
      return route.continue();
    });
    await page.locator('[data-publish]').click();
    await page.locator('[data-publish]').filter({ hasText: 'Publish (2)' }).waitFor();
    await page.unroute('**/ipc/save_shift_assignment');
    const stored = await sql(page, 'SELECT date FROM shift_assignments WHERE user_id = 3 ORDER BY date');
    assert.deepEqual(stored.map((row) => row.date), ['2025-03-04', '2025-03-05']);
    await waitName(page, 3, '2025-03-07', 'Day 07');

    // After publishing, Ctrl+Z has nothing to undo.
    await dismissToasts(page);
    await publish(page);
    await cell(page, 3, '2025-03-07').focus();
    await page.keyboard.press('Control+z');
    assert.equal(await page.locator('[data-undo]').count(), 0);
    assert.equal(await shiftName(page, 3, '2025-03-07'), 'Day 07');
    const all = await sql(page, 'SELECT COUNT(*) AS n FROM shift_assignments WHERE user_id = 3');
    assert.equal(all[0].n, 4);
  });

  test('catalogue: an overnight shift, archive and restore; templates: an "off" Monday added and removed', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    await page.locator('[data-manage-shifts]').click();
    const sheet = page.locator('[data-catalogue-sheet]');
    await sheet.locator('[data-empty-state]').or(sheet.getByText('No shifts yet')).first().waitFor();
    await settled(page, '[data-catalogue-sheet]');
    await page.screenshot({ path: `${artifacts}/scheduler-catalogue-empty-en.png` });
    await sheet.locator('[data-new-shift]').click();
    await sheet.locator('input[name=catalogue-name]').fill('Night');
    await typeTime(timeField(sheet, 'catalogue-start'), '22:00');
    await typeTime(timeField(sheet, 'catalogue-end'), '06:00');
    assert.equal(await sheet.getByRole('switch').getAttribute('aria-checked'), 'true');
    assert.match(await sheet.locator('[data-preview-times]').innerText(), /\(\+1d\)$/);
    await page.screenshot({ path: `${artifacts}/scheduler-catalogue-form-en.png` });
    await sheet.locator('[data-save-catalogue]').click();
    await sheet.locator('[data-shift-def]').waitFor();
    const [night] = await sql(page, 'SELECT id, is_overnight, grace_period_in_mins, grace_period_out_mins FROM shift_defs');
    assert.deepEqual([night.is_overnight, night.grace_period_in_mins, night.grace_period_out_mins], [1, 5, 15]);

    const archive = sheet.locator('[data-archive-button]');
    await archive.click();
    assert.equal((await archive.innerText()).trim(), 'Click again to archive');
    await archive.click();
    await sheet.locator('[data-archived-badge]').waitFor();
    assert.equal((await sql(page, 'SELECT archived FROM shift_defs'))[0].archived, 1);
    await settled(page, '[data-catalogue-sheet]');
    await page.screenshot({ path: `${artifacts}/scheduler-catalogue-en.png` });
    await archive.click();
    await sheet.locator('[data-archived-badge]').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });

    // Carima's templates: an "off" Monday.
    await page.locator('[data-schedule-row="3"] [role=rowheader]').click();
    const templates = page.locator('[data-templates-dialog]');
    await templates.locator('[data-templates-empty]').waitFor();
    await templates.getByRole('combobox', { name: 'Shift' }).click();
    await page.getByRole('option', { name: 'Off' }).click();
    await templates.locator('[data-add-template]').click();
    await templates.locator('[data-template="0"]').waitFor();
    const stored = await sql(page, 'SELECT day_of_week, shift_id, name, color, start_time FROM shift_templates WHERE user_id = 3');
    assert.deepEqual(stored, [{ day_of_week: 0, shift_id: null, name: '', color: 'muted', start_time: '' }]);
    await templates.locator('[data-remove-template]').click();
    assert.equal(await sql(page, 'SELECT COUNT(*) AS n FROM shift_templates WHERE user_id = 3').then((r) => r[0].n), 1);
    await templates.locator('[data-remove-template]').click();
    await templates.locator('[data-templates-empty]').waitFor();
    assert.equal(await sql(page, 'SELECT COUNT(*) AS n FROM shift_templates WHERE user_id = 3').then((r) => r[0].n), 0);
  });

  // Typed a key at a time, a time passes through others ("1" on the way to
  // "11"): the switch follows the times at every step, so an evening shift
  // is saved on its own day and only the owner's hand keeps equal times overnight.
  for (const language of ['en', 'ar']) {
    test(`catalogue (${language}): "ends the next day" follows the times typed key by key, and a hand's choice on equal times stays`, async () => {
      const page = await openPage(language === 'ar' ? { locale: 'ar-EG' } : {});
      await seed(page);
      await openScheduler(page);
      await page.locator('[data-manage-shifts]').click();
      const sheet = page.locator('[data-catalogue-sheet]');
      await sheet.waitFor();
      const overnight = sheet.getByRole('switch');
      const saved = async (name) => {
        await sheet.locator('[data-save-catalogue]').click();
        await sheet.locator('[data-catalogue-form]').waitFor({ state: 'detached' });
        const [row] = await sql(page, 'SELECT is_overnight FROM shift_defs WHERE name = $1', [name]);
        return row.is_overnight;
      };
      const names = language === 'ar' ? ['مسائية', 'ليلية', 'يوم كامل'] : ['Evening', 'Night', 'Whole day'];
      const shift = async (name, start, end) => {
        await sheet.locator('[data-new-shift]').click();
        await sheet.locator('input[name=catalogue-name]').fill(name);
        await typeTimeByKeys(timeField(sheet, 'catalogue-start'), start);
        await typeTimeByKeys(timeField(sheet, 'catalogue-end'), end);
      };

      await shift(names[0], '18:00', '23:00');
      assert.equal(await overnight.getAttribute('aria-checked'), 'false');
      assert.doesNotMatch(await sheet.locator('[data-preview-times]').innerText(), /\(\+1d\)/);
      await settled(page, '[data-catalogue-sheet]');
      await page.screenshot({ path: `${artifacts}/scheduler-catalogue-evening-${language}.png` });
      assert.equal(await saved(names[0]), 0);

      await shift(names[1], '22:00', '06:00');
      assert.equal(await overnight.getAttribute('aria-checked'), 'true');
      assert.match(await sheet.locator('[data-preview-times]').innerText(), /\(\+1d\)$/);
      assert.equal(await saved(names[1]), 1);

      await shift(names[2], '09:00', '09:00');
      assert.equal(await overnight.getAttribute('aria-checked'), 'false');
      await overnight.click();
      assert.equal(await overnight.getAttribute('aria-checked'), 'true');
      await typeTimeByKeys(timeField(sheet, 'catalogue-end'), '09:00');
      assert.equal(await overnight.getAttribute('aria-checked'), 'true');
      assert.equal(await saved(names[2]), 1);
    });
  }

  test('templates added in a quick run are all kept, also while an earlier one is still being written', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    // The first write waits until every later Add was asked for, as on a
    // slow disk or a database busy with another write.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    let first = true;
    await page.route('**/ipc/save_shift_template', async (route) => {
      if (first) {
        first = false;
        await held;
      }
      await route.continue();
    });
    await page.locator('[data-schedule-row="3"] [role=rowheader]').click();
    const templates = page.locator('[data-templates-dialog]');
    await templates.locator('[data-templates-empty]').waitFor();
    const days = [
      ['Sat', 5],
      ['Sun', 6],
      ['Mon', 0],
      ['Tue', 1],
      ['Wed', 2],
      ['Thu', 3],
    ];
    for (const [label] of days) {
      await templates.getByRole('combobox', { name: 'Weekday' }).click();
      await page.getByRole('option', { name: label, exact: true }).click();
      const name = templates.locator('input[name=template-name]');
      await name.fill(`Bake ${label}`);
      await name.press('Enter');
    }
    release();
    await page.waitForFunction((n) => document.querySelectorAll('[data-templates-dialog] [data-template]').length === n, days.length);
    const stored = await sql(page, 'SELECT day_of_week, name FROM shift_templates WHERE user_id = 3 ORDER BY day_of_week');
    assert.deepEqual(
      stored,
      days.map(([label, index]) => ({ day_of_week: index, name: `Bake ${label}` })).sort((a, b) => a.day_of_week - b.day_of_week),
    );
  });

  test('Arabic: the week from Saturday, weekend shaded, mirrored arrows, the sheet from the left, by keyboard', async () => {
    const page = await openPage({ locale: 'ar-EG', now: '2025-01-01T10:00:00' });
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await seed(page);
    await openScheduler(page);
    const headers = await page.locator('[data-day-header]').evaluateAll((all) =>
      all.map((h) => [h.dataset.dayHeader, h.dataset.weekend === 'true']),
    );
    assert.deepEqual(headers, [
      ['2024-12-28', true],
      ['2024-12-29', false],
      ['2024-12-30', false],
      ['2024-12-31', false],
      ['2025-01-01', false],
      ['2025-01-02', false],
      ['2025-01-03', true],
    ]);
    // The first day's column is drawn at the right.
    const first = await page.locator('[data-day-header="2024-12-28"]').boundingBox();
    const last = await page.locator('[data-day-header="2025-01-03"]').boundingBox();
    assert.ok(first.x > last.x);

    await page.locator('[data-schedule-row="1"] [role=rowheader]').focus();
    await page.keyboard.press('Home');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.cell), '1|2024-12-28');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.cell), '1|2024-12-29');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.cell), '2|2024-12-30');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.cell), '2|2024-12-29');
    await page.screenshot({ path: `${artifacts}/scheduler-week-ar.png` });

    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Enter');
    await dialog(page).waitFor();
    await settled(page, '[data-edit-dialog]');
    await page.screenshot({ path: `${artifacts}/scheduler-edit-ar.png` });
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });

    await page.locator('[data-manage-shifts]').focus();
    await page.keyboard.press('Enter');
    const sheet = page.locator('[data-catalogue-sheet]');
    await sheet.waitFor();
    // Measured at rest: until its slide has started and ended the sheet is
    // partly outside the window. At rest it keeps a small margin from the edge.
    await page.waitForFunction(() => {
      const sheet = document.querySelector('[data-catalogue-sheet]');
      return sheet !== null && !sheet.hasAttribute('data-starting-style') && sheet.getAnimations().length === 0;
    });
    const box = await page.locator('[role=dialog]').boundingBox();
    const width = await page.evaluate(() => window.innerWidth);
    assert.ok(box.x > 0 && box.x < 16 && box.x + box.width < width / 2, `sheet from ${box.x} to ${box.x + box.width}`);
    await page.keyboard.press('Tab');
    await sheet.locator('[data-new-shift]').focus();
    await page.keyboard.press('Enter');
    await sheet.locator('input[name=catalogue-name]').focus();
    await page.keyboard.type('ليلية');
    await settled(page, '[data-catalogue-sheet]');
    await page.screenshot({ path: `${artifacts}/scheduler-catalogue-form-ar.png` });
    await sheet.locator('[data-save-catalogue]').focus();
    await page.keyboard.press('Enter');
    await sheet.locator('[data-shift-def]').waitFor();
    await settled(page, '[data-catalogue-sheet]');
    await page.screenshot({ path: `${artifacts}/scheduler-catalogue-ar.png` });
  });

  // Amal's Monday lies in a finalized payroll period; Basem clocked in that day.
  async function seedAbsence(page) {
    await seed(page);
    // The period goes in last: attendance inside a finalized period is locked.
    await sql(page, 'DELETE FROM payroll_periods');
    await sql(page, 'DELETE FROM attendance');
    await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ('2025-03-03T09:00:00', '102', 1, '', 0)");
    await sql(page, "INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('March', '2025-03-01', '2025-03-31', 'finalized')");
  }

  // The day's menu by keyboard: focus the day, Shift+F10, the absence item.
  async function openAbsence(page, uid, date) {
    await cell(page, uid, date).focus();
    await page.keyboard.press('Shift+F10');
    await page.locator('[data-record-absence]').click();
    await page.locator('[data-absence-dialog]').waitFor();
    await settled(page, '[data-absence-dialog]');
  }

  test('absence from a day\'s menu: stored as approved leave, refused over punches, warned in a finalized period', async () => {
    const page = await openPage();
    await seedAbsence(page);
    await openScheduler(page);

    await openAbsence(page, 1, '2025-03-03');
    const absence = page.locator('[data-absence-dialog]');
    assert.equal((await absence.locator('[data-absence-description]').innerText()).trim(), 'Record time away for Amal Nasser.');
    assert.equal(await dateFieldText(dateField(absence, 'Date')), '03/03/2025');
    await page.screenshot({ path: `${artifacts}/scheduler-absence-en.png` });
    const saving = noticeMark(page);
    await absence.locator('textarea[name=reason]').fill('  Fever ');
    await absence.locator('[data-save-absence]').click();
    await absence.waitFor({ state: 'detached' });
    await told(page, 'Absence recorded', { since: saving });
    await told(page, 'The absence was saved, but finalized payroll periods were left unchanged.', { since: saving });
    assert.deepEqual(
      await sql(page, 'SELECT user_id, leave_type, start_date, end_date, status, reason, pay_treatment, attendance_treatment, origin FROM leave_requests'),
      [
        {
          user_id: 1, leave_type: 'sick', start_date: '2025-03-03', end_date: '2025-03-03', status: 'approved',
          reason: 'Fever', pay_treatment: 'paid', attendance_treatment: 'excused', origin: 'admin_record',
        },
      ],
    );
    await dismissToasts(page);

    await openAbsence(page, 2, '2025-03-03');
    await page.locator('[data-save-absence]').click();
    assert.equal(
      (await page.locator('[data-absence-error]').innerText()).trim(),
      'Attendance records already exist for these dates; review the worked time first',
    );
    assert.equal((await sql(page, 'SELECT COUNT(*) AS n FROM leave_requests'))[0].n, 1);
    await page.keyboard.press('Escape');
    await page.locator('[data-absence-dialog]').waitFor({ state: 'detached' });
  });

  test('a swap from the day\'s menu writes two confirmed rows at once and reloads', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    await cell(page, 1, '2025-03-03').focus();
    await page.keyboard.press('Shift+F10');
    await page.locator('[data-swap]').click();
    const swap = page.locator('[data-swap-dialog]');
    await swap.waitFor();
    await settled(page, '[data-swap-dialog]');
    // Only Basem works that Monday besides Amal.
    assert.deepEqual(await swap.locator('input[name=swap-with]').evaluateAll((all) => all.map((radio) => radio.value)), ['2']);
    const refusing = noticeMark(page);
    await swap.locator('[data-swap-submit]').click();
    await told(page, 'Choose who to swap with.', { since: refusing });
    await swap.getByText('Basem Fahmy').click();
    const swapping = noticeMark(page);
    await swap.locator('[data-swap-submit]').click();
    await swap.waitFor({ state: 'detached' });
    await told(page, 'Shifts swapped', { since: swapping });
    await waitName(page, 1, '2025-03-03', 'Evening');
    assert.equal(await shiftName(page, 2, '2025-03-03'), 'Morning');
    assert.deepEqual(
      await sql(page, "SELECT user_id, name, status, note FROM shift_assignments WHERE date = '2025-03-03' ORDER BY user_id"),
      [
        { user_id: 1, name: 'Evening', status: 'confirmed', note: 'Swapped Shift' },
        { user_id: 2, name: 'Morning', status: 'confirmed', note: 'Swapped Shift' },
      ],
    );
  });

  test('Arabic: the absence dialog right to left, filled by keyboard', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await seedAbsence(page);
    await sql(page, 'DELETE FROM payroll_periods');
    await openScheduler(page);
    await openAbsence(page, 1, '2025-03-03');
    const absence = page.locator('[data-absence-dialog]');
    assert.equal(await absence.evaluate((node) => getComputedStyle(node).direction), 'rtl');
    await page.screenshot({ path: `${artifacts}/scheduler-absence-ar.png` });
    await absence.locator('textarea[name=reason]').focus();
    await page.keyboard.type('زكام');
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    assert.equal(await absence.locator('[data-absence-preview]').innerText(), 'سيُخصم أجر يوم واحد.');
    const saving = noticeMark(page);
    await page.keyboard.press('Enter');
    await absence.waitFor({ state: 'detached' });
    await told(page, 'سُجّل الغياب', { since: saving });
    assert.deepEqual(await sql(page, 'SELECT reason, pay_treatment FROM leave_requests'), [{ reason: 'زكام', pay_treatment: 'unpaid' }]);
  });

  test('no employees, and a week that cannot be loaded', async () => {
    for (const [language, locale] of [
      ['en', 'en-US'],
      ['ar', 'ar-EG'],
    ]) {
      // The previous language's window, still connected, writes into the
      // tables this pass seeds anew: it closes first.
      await closeContexts(contexts);
      const page = await openPage({ locale });
      await seed(page);
      await sql(page, 'DELETE FROM users');
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Schedule|جدول الورديات)/ }).click();
      await page.locator('[data-no-users]').waitFor();
      await page.screenshot({ path: `${artifacts}/scheduler-no-users-${language}.png` });

      await seed(page);
      await page.route('**/ipc/get_shift_calendar_range', (route) =>
        route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('database is locked') }),
      );
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Schedule|جدول الورديات)/ }).click();
      await page.locator('[data-load-error]').waitFor();
      await page.screenshot({ path: `${artifacts}/scheduler-error-${language}.png` });
      await page.unroute('**/ipc/get_shift_calendar_range');
      await page.locator('[data-load-error]').getByRole('button').click();
      await page.locator('[data-cell]').first().waitFor();
    }
  });
});
