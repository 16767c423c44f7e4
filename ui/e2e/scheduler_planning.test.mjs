// The scheduler's planning tools on the loopback host with the real schedule
// commands, in headless Chromium: dragging, the stamp brush, the suggestion,
// the shift view with its pool, and the conflicts panel, in English and in
// Arabic. Screenshots of the shift view go to ui/e2e-artifacts/.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { clearDerivedTables, closeContexts, isolated, noticeMark, sqlThroughPage, startBrowser, startHost, told } from './fixture.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

let host;
const contexts = [];

async function openPage({ now = '2025-03-05T10:00:00', ...options } = {}) {
  const context = await startBrowser({ viewport: { width: 1440, height: 900 }, ...options });
  contexts.push(context);
  const page = await context.newPage();
  await page.clock.setFixedTime(new Date(now));
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  return page;
}

const sql = (page, query, values = []) => sqlThroughPage(page, host, query, values);

const assignment = (uid, date, shift_id, name, start, end) =>
  `INSERT INTO shift_assignments (user_id, date, shift_id, name, color, start_time, end_time, status, note) VALUES (${uid}, '${date}', ${shift_id ?? 'NULL'}, '${name}', 'info', '${start}', '${end}', 'scheduled', '')`;

// Morning and Evening in the catalogue. Amal works a Monday Morning
// template and a stored Thursday; Basem a Monday Evening template; Carima
// has no template, and her past Mondays held Morning three times, then
// Evening three times. `extra` adds statements for one test.
async function seed(page, extra = []) {
  await clearDerivedTables(page, host);
  for (const table of ['shift_assignments', 'shift_templates', 'shift_defs', 'leave_requests', 'users']) {
    await sql(page, `DELETE FROM ${table}`);
  }
  await sql(
    page,
    "INSERT INTO shift_defs (id, name, start_time, end_time, color, target, sort_order) VALUES (1, 'Morning', '08:00', '16:00', 'success', 3, 1), (2, 'Evening', '16:00', '23:00', 'info', 1, 2)",
  );
  for (const [uid, user_id, name] of [
    [1, '101', 'Amal Nasser'],
    [2, '102', 'Basem Fahmy'],
    [3, '103', 'Carima Adel'],
    [4, '104', 'Dina Saleh'],
  ]) {
    await sql(page, "INSERT INTO users (uid, user_id, name, privilege, updated_at, needs_push) VALUES ($1, $2, $3, 0, datetime('now'), 0)", [
      uid,
      user_id,
      name,
    ]);
  }
  for (const [uid, shift_id, name, start, end] of [
    [1, 1, 'Morning', '08:00', '16:00'],
    [2, 2, 'Evening', '16:00', '23:00'],
  ]) {
    await sql(
      page,
      `INSERT INTO shift_templates (user_id, day_of_week, shift_id, name, color, start_time, end_time, effective_from) VALUES (${uid}, 0, ${shift_id}, '${name}', 'success', '${start}', '${end}', '2025-01-06')`,
    );
  }
  await sql(page, assignment(1, '2025-03-06', null, 'Stocktake', '09:00', '13:00'));
  for (const date of ['2025-01-06', '2025-01-13', '2025-01-20']) await sql(page, assignment(3, date, 1, 'Morning', '08:00', '16:00'));
  for (const date of ['2025-02-10', '2025-02-17', '2025-02-24']) await sql(page, assignment(3, date, 2, 'Evening', '16:00', '23:00'));
  for (const statement of extra) await sql(page, statement);
}

// Dina works five eight-hour days, Monday to Friday: exactly the weekly cap.
const dina_full_week = ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06', '2025-03-07'].map((date) =>
  assignment(4, date, null, 'Till', '09:00', '17:00'),
);

// Dina over the cap with a Saturday more (the week's last day in English,
// its first in Arabic); Carima's night shift runs into her early Tuesday.
const conflict_week = (saturday) => [
  ...dina_full_week,
  assignment(4, saturday, null, 'Till', '09:00', '17:00'),
  assignment(3, '2025-03-03', null, 'Night', '22:00', '06:00'),
  assignment(3, '2025-03-04', null, 'Early', '05:00', '13:00'),
];

async function openScheduler(page) {
  await page.reload();
  await page.getByTestId('workspace').waitFor();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: /^(Schedule|جدول الورديات)/ }).click();
  await page.locator('[data-employee-grid]').waitFor();
  await page.locator('[data-cell][data-filled]').first().waitFor();
}

const cell = (page, uid, date) => page.locator(`[data-cell="${uid}|${date}"]`);
const waitName = (page, uid, date, name) =>
  page.waitForFunction(
    ([key, expected]) => (document.querySelector(`[data-cell="${key}"] [data-shift-name]`)?.textContent?.trim() ?? '') === expected,
    [`${uid}|${date}`, name],
  );
// Was the owner told exactly `text` after the mark `since`.
const toast = (page, text, since) => told(page, (shown) => shown === text, { since });

async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

const settled = (page) =>
  page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function drag(page, from, to, { before_release } = {}) {
  const start = await centre(from);
  const end = await centre(to);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(end.x, end.y, { steps: 8 });
  if (before_release) await before_release();
  await page.mouse.up();
}

async function publish(page) {
  await page.locator('[data-publish]').click();
  await page.locator('[data-publish]').waitFor({ state: 'detached' });
}

async function showShiftView(page, label) {
  await page.getByRole('radio', { name: label }).click();
  await page.locator('[data-shift-grid]').waitFor();
}

describe('scheduler planning tools', () => {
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

  test('a Monday template shift dragged to Tuesday; a target over the cap shows red', async () => {
    const page = await openPage();
    await seed(page, dina_full_week);
    await openScheduler(page);
    await page.mouse.move(5, 5);
    const moving = noticeMark(page);
    await drag(page, cell(page, 1, '2025-03-03'), cell(page, 1, '2025-03-04'), {
      before_release: async () => {
        // On the way, over Dina's Saturday: one more shift passes her cap.
        const saturday = await centre(cell(page, 4, '2025-03-08'));
        await page.mouse.move(saturday.x, saturday.y, { steps: 4 });
        await cell(page, 4, '2025-03-08').and(page.locator('[data-drop-conflict]')).waitFor();
        const back = await centre(cell(page, 1, '2025-03-04'));
        await page.mouse.move(back.x, back.y, { steps: 4 });
        await cell(page, 1, '2025-03-04').and(page.locator('[data-drop-target]')).waitFor();
        assert.equal(await cell(page, 1, '2025-03-04').getAttribute('data-drop-conflict'), null);
      },
    });
    await toast(page, 'Shift moved', moving);
    await waitName(page, 1, '2025-03-04', 'Morning');
    await waitName(page, 1, '2025-03-03', '');
    // The release's click opened nothing.
    assert.equal(await page.locator('[data-edit-dialog]').count(), 0);
    await publish(page);
    const rows = await sql(page, "SELECT date, shift_id, name, start_time FROM shift_assignments WHERE user_id = 1 AND date IN ('2025-03-03', '2025-03-04') ORDER BY date");
    assert.deepEqual(rows, [
      { date: '2025-03-03', shift_id: null, name: '', start_time: '' },
      { date: '2025-03-04', shift_id: 1, name: 'Morning', start_time: '08:00' },
    ]);
    await waitName(page, 1, '2025-03-04', 'Morning');
  });

  test('Alt+click arms the stamp; a sweep stamps three empty days and skips the filled one; Escape disarms', async () => {
    const page = await openPage();
    await seed(page);
    await openScheduler(page);
    await page.keyboard.down('Alt');
    const arming = noticeMark(page);
    await cell(page, 1, '2025-03-03').click();
    await page.keyboard.up('Alt');
    await toast(page, 'Stamp ready: click or sweep across this employee\'s empty days. Press Esc to stop.', arming);
    await cell(page, 1, '2025-03-03').and(page.locator('[data-stamp-source]')).waitFor();
    assert.equal(await page.locator('[data-edit-dialog]').count(), 0);

    const start = await centre(cell(page, 1, '2025-03-04'));
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (const date of ['2025-03-05', '2025-03-06', '2025-03-07']) {
      const next = await centre(cell(page, 1, date));
      await page.mouse.move(next.x, next.y, { steps: 4 });
    }
    // Basem's row is not the brush's: passing over it stamps nothing.
    const other = await centre(cell(page, 2, '2025-03-07'));
    await page.mouse.move(other.x, other.y, { steps: 4 });
    const stamping = noticeMark(page);
    await page.mouse.up();
    await toast(page, 'Stamped 3 day(s)', stamping);
    for (const date of ['2025-03-04', '2025-03-05', '2025-03-07']) await waitName(page, 1, date, 'Morning');
    await waitName(page, 1, '2025-03-06', 'Stocktake');
    await waitName(page, 2, '2025-03-07', '');
    assert.equal(await page.locator('[data-edit-dialog]').count(), 0);
    assert.match(await page.locator('[data-publish]').innerText(), /\(3\)/);

    // A click just after a sweep belongs to its release and is ignored; the
    // stamped days' highlight outlasts that moment.
    await page.waitForFunction(() => document.querySelector('[data-stamped]') === null);
    await page.keyboard.press('Escape');
    await page.locator('[data-stamp-source]').waitFor({ state: 'detached' });
    // Disarmed, a click on an empty day opens it.
    await cell(page, 1, '2025-03-08').click();
    await page.locator('[data-edit-dialog]').waitFor();
  });

  test('the usual Monday shows faded with its hint and Enter takes it; none past the weekly cap', async () => {
    const page = await openPage();
    await seed(page, dina_full_week);
    await openScheduler(page);
    await cell(page, 3, '2025-03-03').hover();
    await cell(page, 3, '2025-03-03').and(page.locator('[data-ghost="Evening"]')).waitFor();
    assert.equal((await cell(page, 3, '2025-03-03').locator('[data-ghost-hint]').innerText()).trim(), 'Press Enter to assign');
    assert.equal(await cell(page, 3, '2025-03-03').locator('[data-ghost-block]').evaluate((e) => getComputedStyle(e).opacity), '0.6');
    await cell(page, 3, '2025-03-03').focus();
    const assigning = noticeMark(page);
    await page.keyboard.press('Enter');
    await waitName(page, 3, '2025-03-03', 'Evening');
    await toast(page, 'Assigned Carima Adel to Evening', assigning);

    // Dina's usual shift on Saturday would make 48 hours: not offered.
    await cell(page, 4, '2025-03-08').hover();
    await cell(page, 4, '2025-03-08').locator('.lucide-plus').or(cell(page, 4, '2025-03-08').locator('svg')).first().waitFor();
    assert.equal(await cell(page, 4, '2025-03-08').getAttribute('data-ghost'), null);
    await cell(page, 4, '2025-03-08').focus();
    await page.keyboard.press('Enter');
    await page.locator('[data-edit-dialog]').waitFor();
  });

  test('shift view: capacity, a pool employee dropped on a shift, dropped again, and the pool searched by number', async () => {
    const page = await openPage();
    await seed(page, ["INSERT INTO leave_requests (user_id, leave_type, start_date, end_date, status, reason) VALUES (4, 'annual', '2025-03-06', '2025-03-07', 'approved', '')"]);
    await openScheduler(page);
    await showShiftView(page, 'Shifts');
    const monday = page.locator('[data-shift-cell="1|2025-03-03"]');
    assert.equal(await monday.locator('[data-capacity]').getAttribute('title'), 'Filled 1 of 3');
    assert.equal((await monday.locator('[data-capacity]').innerText()).trim(), '1/3');
    assert.deepEqual(await monday.locator('[data-holder]').evaluateAll((all) => all.map((e) => e.dataset.holder)), ['1']);
    await page.locator('[data-leave-chip]').first().waitFor();
    assert.deepEqual(
      await page.locator('[data-pool-entry]:has([data-leave-chip])').evaluateAll((all) => all.map((e) => e.dataset.poolEntry)),
      ['4'],
    );
    await page.screenshot({ path: `${artifacts}/scheduler-shift-view-en.png` });

    const search = page.locator('input[name=pool-search]');
    await search.fill('3');
    await page.waitForFunction(() => document.querySelectorAll('[data-pool-entry]').length === 1);
    const assigning = noticeMark(page);
    await drag(page, page.locator('[data-pool-entry="3"]'), monday);
    await toast(page, 'Assigned Carima Adel to Morning', assigning);
    await monday.locator('[data-holder="3"]').waitFor();
    assert.equal(await monday.locator('[data-capacity]').getAttribute('title'), 'Filled 2 of 3');
    const refusing = noticeMark(page);
    await drag(page, page.locator('[data-pool-entry="3"]'), monday);
    await toast(page, 'Already on this shift that day.', refusing);
    assert.equal(await monday.locator('[data-holder]').count(), 2);
    await search.press('Escape');
    assert.equal(await search.inputValue(), '');
    assert.equal(await page.locator('[data-pool-entry]').count(), 4);

    await publish(page);
    const rows = await sql(page, "SELECT shift_id, name, status FROM shift_assignments WHERE user_id = 3 AND date = '2025-03-03'");
    assert.deepEqual(rows, [{ shift_id: 1, name: 'Morning', status: 'scheduled' }]);
  });

  test('the conflicts panel: an overnight overlap and a cap; Set to Off says so and removes the day; Dismiss holds until that week changes or the page reloads', async () => {
    const page = await openPage();
    await seed(page, conflict_week('2025-03-08'));
    await openScheduler(page);
    const panel = page.locator('[data-conflicts-panel]');
    await panel.waitFor();
    assert.deepEqual(await panel.locator('[data-conflict-entry]').evaluateAll((all) => all.map((e) => e.dataset.conflictEntry)), ['3', '4']);
    assert.equal((await panel.locator('[data-conflict-entry="3"] [data-conflict-kind]').innerText()).trim(), 'Overlapping shifts');
    assert.equal((await panel.locator('[data-conflict-entry="4"] [data-conflict-kind]').innerText()).trim(), '48.0h / 40h cap');
    assert.match(await cell(page, 3, '2025-03-04').getAttribute('aria-label'), /, conflict: overlap$/);
    await cell(page, 3, '2025-03-04').locator('[data-conflict-marker]').waitFor();
    // Each day's button says what it does, in its text as in its name.
    const saturday = panel.locator('[data-conflict-entry="4"] [data-set-off="2025-03-08"]');
    assert.equal((await saturday.innerText()).trim(), 'Set Sat to Off');
    await panel.getByRole('button', { name: 'Set Sat to Off', exact: true }).waitFor();
    await page.screenshot({ path: `${artifacts}/scheduler-conflicts-en.png` });

    await saturday.click();
    await waitName(page, 4, '2025-03-08', '');
    await panel.locator('[data-conflict-entry="4"]').waitFor({ state: 'detached' });

    await panel.locator('[data-conflict-entry="3"] [data-conflict-dismiss]').click();
    await panel.waitFor({ state: 'detached' });
    // The marker stays on the days. Another week and back, and a change to
    // another employee's week, leave the dismissal as it was.
    await cell(page, 3, '2025-03-04').locator('[data-conflict-marker]').waitFor();
    await page.locator('[data-next-week]').click();
    await page.locator('[data-prev-week]').click();
    await cell(page, 3, '2025-03-04').locator('[data-conflict-marker]').waitFor();
    await cell(page, 1, '2025-03-06').click();
    await page.locator('[data-edit-dialog]').waitFor();
    await page.locator('[data-edit-dialog] input[name=shift-name]').fill('Stocktake and count');
    await page.locator('[data-edit-dialog] [data-save-shift]').click();
    await page.locator('[data-edit-dialog]').waitFor({ state: 'detached' });
    await waitName(page, 1, '2025-03-06', 'Stocktake and count');
    assert.equal(await panel.count(), 0);

    // A change to Carima's Tuesday shows her again, with that day.
    await cell(page, 3, '2025-03-04').click();
    await page.locator('[data-edit-dialog]').waitFor();
    await page.locator('[data-edit-dialog] input[name=shift-name]').fill('Early bake');
    await page.locator('[data-edit-dialog] [data-save-shift]').click();
    await waitName(page, 3, '2025-03-04', 'Early bake');
    await panel.locator('[data-conflict-entry="3"]').waitFor();
    assert.deepEqual(await panel.locator('[data-conflict-entry="3"] [data-set-off]').evaluateAll((all) => all.map((b) => b.dataset.setOff)), ['2025-03-04']);

    // A reload of the page forgets every dismissal.
    await panel.locator('[data-conflict-entry="3"] [data-conflict-dismiss]').click();
    await panel.waitFor({ state: 'detached' });
    await openScheduler(page);
    await panel.locator('[data-conflict-entry="3"]').waitFor();

    await panel.locator('[data-conflict-entry="3"] [data-conflict-review]').click();
    await page.locator('[data-edit-dialog]').waitFor();
  });

  // The panel comes and goes while shifts are edited: nothing it does may
  // move the days under the pointer. Dina works Monday to Friday, the cap;
  // a Saturday more puts her over it. The points aimed at before are
  // clicked after the panel came, and again after it went.
  const holder = (page, name) =>
    page.locator('[data-cell]').filter({ has: page.locator('[data-shift-name]', { hasText: new RegExp(`^${name}$`) }) });
  async function addOnce(page, at, name, once) {
    await page.mouse.click(at.x, at.y);
    const dialog = page.locator('[data-edit-dialog]');
    await dialog.waitFor();
    await dialog.getByRole('radio', { name: once }).click();
    await dialog.locator('input[name=shift-name]').fill(name);
    await dialog.locator('[data-save-shift]').click();
    await dialog.waitFor({ state: 'detached' });
    await holder(page, name).waitFor();
    return holder(page, name).getAttribute('data-cell');
  }
  // The first change of the week also brings Undo, Publish and the draft
  // hint above the grid: in the smallest window too, they must not move it.
  for (const [language, locale, saturday, sunday, once, viewport] of [
    ['en', 'en-US', '2025-03-08', '2025-03-09', 'This date only', { width: 1440, height: 900 }],
    ['ar', 'ar-EG', '2025-03-01', '2025-03-02', 'هذا التاريخ فقط', { width: 1440, height: 900 }],
    ['en', 'en-US', '2025-03-08', '2025-03-09', 'This date only', { width: 900, height: 600 }],
  ]) {
    test(`a shift that brings the conflicts panel, and the panel going, leave the grid in place: clicks land on the days aimed at; ${language}, ${viewport.width} wide`, async () => {
      const page = await openPage({ locale, viewport });
      await seed(page, dina_full_week);
      await openScheduler(page);
      const panel = page.locator('[data-conflicts-panel]');
      assert.equal(await panel.count(), 0);
      const [dina_saturday, dina_sunday] = [await centre(cell(page, 4, saturday)), await centre(cell(page, 4, sunday))];

      assert.equal(await addOnce(page, dina_saturday, 'Delivery', once), `4|${saturday}`);
      await panel.locator('[data-conflict-entry="4"]').waitFor();
      assert.equal(await addOnce(page, dina_sunday, 'Stock', once), `4|${sunday}`);
      await settled(page);
      await page.screenshot({ path: `${artifacts}/scheduler-conflict-grid-still-${language}-${viewport.width}.png` });

      // In a small window the page scrolls to show the panel; gone, its room
      // stays, and the page does not scroll back under the pointer.
      const dismiss = panel.locator('[data-conflict-entry="4"] [data-conflict-dismiss]');
      await dismiss.scrollIntoViewIfNeeded();
      const carima_sunday = await centre(cell(page, 3, sunday));
      await dismiss.click();
      await panel.waitFor({ state: 'detached' });
      assert.equal(await addOnce(page, carima_sunday, 'Count', once), `3|${sunday}`);
      assert.deepEqual(await page.evaluate(() => window.__violations), []);
    });
  }

  test('Arabic: the conflicts panel buttons say their action in the reader\'s words', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await seed(page, conflict_week('2025-03-01'));
    await openScheduler(page);
    const panel = page.locator('[data-conflicts-panel]');
    await panel.locator('[data-conflict-entry="4"]').waitFor();
    const saturday = panel.locator('[data-conflict-entry="4"] [data-set-off="2025-03-01"]');
    assert.equal((await saturday.innerText()).trim(), 'تحويل السبت إلى راحة');
    await panel.getByRole('button', { name: 'تحويل السبت إلى راحة', exact: true }).waitFor();
    assert.equal((await panel.locator('[data-conflict-entry="3"] [data-conflict-kind]').innerText()).trim(), 'ورديات متداخلة');
    await page.screenshot({ path: `${artifacts}/scheduler-conflicts-ar.png` });
  });

  test('Arabic: drag, stamp and pool in the mirrored grid; the assign dialog right to left by keyboard', async () => {
    const page = await openPage({ locale: 'ar-EG' });
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await seed(page);
    await openScheduler(page);
    // Saturday 1 March to Friday 7 March, drawn from the right.
    const monday = await cell(page, 1, '2025-03-03').boundingBox();
    const tuesday = await cell(page, 1, '2025-03-04').boundingBox();
    assert.ok(monday.x > tuesday.x);

    const moving = noticeMark(page);
    await drag(page, cell(page, 1, '2025-03-03'), cell(page, 1, '2025-03-04'));
    await toast(page, 'نُقلت الوردية', moving);
    await waitName(page, 1, '2025-03-04', 'Morning');

    // The stamp by keyboard: the stamp button after the day, then the next
    // day to the left, Enter.
    await cell(page, 1, '2025-03-04').focus();
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.hasAttribute('data-stamp-button')), true);
    await page.keyboard.press('Enter');
    await cell(page, 1, '2025-03-04').and(page.locator('[data-stamp-source]')).waitFor();
    await cell(page, 1, '2025-03-04').focus();
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.cell), '1|2025-03-05');
    const stamping = noticeMark(page);
    await page.keyboard.press('Enter');
    await toast(page, 'تم ختم 1 من الأيام', stamping);
    await waitName(page, 1, '2025-03-05', 'Morning');
    // A sweep leftwards over Friday... from Saturday 1 March (empty).
    const start = await centre(cell(page, 1, '2025-03-01'));
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    const sunday = await centre(cell(page, 1, '2025-03-02'));
    await page.mouse.move(sunday.x, sunday.y, { steps: 4 });
    const sweeping = noticeMark(page);
    await page.mouse.up();
    await toast(page, 'تم ختم 2 من الأيام', sweeping);
    await page.keyboard.press('Escape');
    await page.locator('[data-stamp-source]').waitFor({ state: 'detached' });

    await showShiftView(page, 'الورديات');
    const morning = page.locator('[data-shift-cell="1|2025-03-07"]');
    await page.locator('input[name=pool-search]').fill('103');
    const assigning = noticeMark(page);
    await drag(page, page.locator('[data-pool-entry="3"]'), morning);
    await toast(page, `عُيِّن ${isolated('Carima Adel')} في ${isolated('Morning')}`, assigning);
    await morning.locator('[data-holder="3"]').waitFor();
    await page.locator('input[name=pool-search]').fill('');
    await page.screenshot({ path: `${artifacts}/scheduler-shift-view-ar.png` });

    // The assign dialog from the keyboard: the first Morning day, Space.
    const first = page.locator('[data-shift-cell="1|2025-03-01"]');
    await first.focus();
    await page.keyboard.press(' ');
    const dialog = page.locator('[data-assign-dialog]');
    await dialog.waitFor();
    assert.equal(await dialog.evaluate((e) => getComputedStyle(e).direction), 'rtl');
    // The dialog moves the focus to its search once it has opened, a moment
    // after it shows: keys typed before that go elsewhere.
    await page.waitForFunction(() => document.activeElement?.getAttribute('name') === 'assign-search');
    await page.keyboard.type('Basem');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await first.locator('[data-holder="2"]').waitFor();
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
  });
});
