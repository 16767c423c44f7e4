// A guard's night that ran past its shift's window, closed by the owner with
// "Fix times". Guard Night (19:00–07:00, break 60) is planned on the 9th and
// 10th of last month; the guard works 18:55 → 08:50 and then 18:58:04 →
// 07:03. The 08:50 check-out lies past the first night's window, so the
// night shows split: 18:55 without its check-out, 08:50 on its own. The owner
// sets the check-out to 08:50 in "Fix times": the night becomes one session
// of 775 minutes (12 h 55 min) beside the next night's 664, and the payroll
// row pays both with no warning about this guard. One guard per language, so
// each case starts from the split night. Real program and database, headless
// Chromium; screenshots go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { noticeMark, told, watchCommand } from './fixture.mjs';
import { addEmployees, addPay, chooseLastMonth, month_end, month_start, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';
import { addPunches, addShifts, monthTexts as texts, settled } from './planned_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const guards = {
  en: { uid: 1, user_id: '81', name: 'Basil Guard' },
  ar: { uid: 2, user_id: '82', name: 'باسل الحارس' },
};
// The same night for the edit history's case, one guard per language.
const history_guards = {
  en: { uid: 3, user_id: '83', name: 'Hadi Guard' },
  ar: { uid: 4, user_id: '84', name: 'هادي الحارس' },
};
const ninth = work_day(9);
const tenth = work_day(10);

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  const staff = [...Object.values(guards), ...Object.values(history_guards)];
  await addEmployees(page, host, staff);
  const shifts = await addShifts(sql, [['Guard Night', '19:00', '07:00', 1, 60]]);
  for (const guard of staff) {
    await addPay(page, host, guard.uid, { hourly: 6000 });
    for (const day of [ninth, tenth]) {
      await sql("INSERT INTO shift_assignments (user_id, date, shift_id, status) VALUES ($1, $2, $3, 'scheduled')", [guard.uid, day, shifts.get('Guard Night')]);
    }
    // Every press carries the terminal's check-in mark, 08:50 too.
    await addPunches(sql, [
      [guard.user_id, `${ninth} 18:55:00`],
      [guard.user_id, `${tenth} 08:50:00`],
      [guard.user_id, `${tenth} 18:58:04`],
      [guard.user_id, `${work_day(11)} 07:03:00`],
    ]);
  }
  await tallyMonth(page, host);
}

const suite = sharedHost({ seed });
const { openPage, sql, call } = suite;

const corrected = { en: 'Punch times corrected', ar: 'صُحّحت أوقات البصمة' };
// What the dialog says of the missing check-out before and once 8:50 AM, a
// time already stored, is typed.
const hints = {
  en: ['Missing — this punch will be added', 'Missing — the punch already stored at this time will be used'],
  ar: ['غير موجودة — ستُضاف هذه البصمة', 'غير موجودة — ستُستخدم البصمة المحفوظة في هذا الوقت'],
};
const minutes_text = (minutes, language) => (language === 'ar' ? `${Math.floor(minutes / 60)} س ${minutes % 60} د` : `${Math.floor(minutes / 60)}h ${minutes % 60}m`);

// The guard's sessions as the engine stores them, "in→out minutes review".
async function stored_sessions(page, guard) {
  const rows = await sql(
    page,
    "SELECT substr(check_in, 12, 5) AS i, substr(check_out, 12, 5) AS o, duration_minutes AS m, review_status AS r FROM attendance_sessions WHERE user_id = $1 AND work_date IN ($2, $3) ORDER BY check_in",
    [guard.user_id, ninth, tenth],
  );
  return rows.map((row) => `${row.i ?? '-'}>${row.o ?? '-'} ${row.m ?? ''} ${row.r}`);
}

// The guard's rows on the Sessions tab: their hours cell, in order.
async function session_hours(page) {
  return page.locator('[data-view="sessions"] [data-row-id]').evaluateAll((rows) =>
    rows.map((row) => [...row.querySelectorAll(':scope > [role=cell]')][6].innerText.replace(/\s+/g, ' ').trim()),
  );
}

describe('a night past its window, closed with Fix times', { timeout: 300_000 }, () => {
  for (const language of ['en', 'ar']) {
    test(`Fix times makes the split night one session of 12 h 55 min, and payroll pays it (${language})`, async () => {
      const guard = guards[language];
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: texts[language].button }).click();
      await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
      await page.getByRole('tab', { name: texts[language].sessions, exact: true }).waitFor();
      await page.locator('[data-attendance-search]').fill(guard.user_id);
      const [{ id: evening }] = await sql(page, 'SELECT id FROM attendance WHERE user_id = $1 AND timestamp = $2', [guard.user_id, `${ninth} 18:55:00`]);
      const evening_row = page.locator(`[data-view="sessions"] [data-row-id="${evening}"]`);
      await evening_row.waitFor();
      assert.deepEqual(await stored_sessions(page, guard), ['18:55>-  NONE', '08:50>-  APPROVED', '18:58>07:03 664 NONE'], 'the split night');
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `corrected-night-split-${language}.png`) });

      await evening_row.locator('[aria-label^="Actions for"], [aria-label^="إجراءات"]').click();
      await page.locator('[data-row-action="fix_times"]').click();
      const dialog = page.locator('[data-correction-dialog]');
      const hint = dialog.locator('[data-missing-hint="check_out"]');
      await hint.waitFor();
      assert.equal((await hint.innerText()).trim(), hints[language][0]);
      const out = dialog.locator('[data-time-field="check_out"]');
      await out.locator('[data-time-hour]').fill('8');
      await out.locator('[data-time-minute]').fill('50');
      await out.locator('[data-time-period]').selectOption('AM');
      await hint.filter({ hasText: hints[language][1] }).waitFor();
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `corrected-night-dialog-${language}.png`) });
      const recalculations = watchCommand(page, 'punchtally');
      const saving = noticeMark(page);
      await dialog.locator('[data-save-correction]').click();
      await told(page, corrected[language], { since: saving });
      await recalculations.next(1);

      assert.deepEqual(await stored_sessions(page, guard), ['18:55>08:50 775 MODIFIED', '18:58>07:03 664 NONE']);
      const [{ n }] = await sql(page, "SELECT COUNT(*) AS n FROM attendance WHERE user_id = $1 AND deleted_at IS NULL AND timestamp LIKE $2", [guard.user_id, `${tenth} 08:50%`]);
      assert.equal(n, 1, 'the stored 08:50 is the check-out; no second one');
      await page.waitForFunction(
        (hours) => {
          const rows = [...document.querySelectorAll('[data-view="sessions"] [data-row-id]')];
          return rows.length === 2 && rows.every((row, at) => row.innerText.includes(hours[at]));
        },
        // Newest first, as the page lists days.
        [minutes_text(664, language), minutes_text(775, language)],
      );
      assert.deepEqual(await session_hours(page), [minutes_text(664, language), minutes_text(775, language)]);
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `corrected-night-one-session-${language}.png`) });

      const previews = watchCommand(page, 'payroll_preview');
      await openPayroll(page);
      await chooseLastMonth(page);
      await previews.next(1);
      const row = page.locator(`[data-entry-user="${guard.uid}"]`);
      await row.waitFor();
      // Regular time: each night's minutes up to the day's overtime threshold (660 + 660).
      assert.equal(await row.locator('[role=gridcell]').nth(2).getAttribute('title'), language === 'ar' ? '1320 د' : '1320 min');
      const { entries, issues } = await call(page, 'payroll_preview', { startDate: month_start, endDate: month_end, adjustments: [] });
      const entry = entries.find((item) => item.user_id === guard.uid);
      assert.equal(entry.minutes_regular + entry.minutes_overtime, 775 + 664);
      assert.deepEqual(issues.filter((issue) => issue.user_id === guard.uid), [], 'no warning about this guard');
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `corrected-night-payroll-${language}.png`) });
    });
  }
});

// "Fix times" as the dialog sends it for the 9th's row: its check-in kept and
// the check-out typed as `time` on the 10th, or the stored 08:50 moved there.
function fix_night(page, guard, ids, time) {
  const moved = ids.morning_at !== undefined;
  const input = {
    edits: moved ? [{ id: ids.morning, prevTimestamp: ids.morning_at, timestamp: `${tenth} ${time}:00` }] : [],
    additions: moved ? [] : [{ timestamp: `${tenth} ${time}:00`, userId: guard.user_id, status: 0, punch: 1, punchLabel: 'check-out', deviceSerial: 'MANUAL' }],
    userId: guard.user_id,
    workDate: ninth,
    reason: null,
    session: { checkInId: ids.evening, checkOutId: moved ? ids.morning : null },
  };
  return call(page, 'apply_attendance_correction', { input });
}

const history_texts = {
  en: { history: 'Edit history', reverted: 'Attendance edit reverted', badge: 'Reverted', revert_entry: 'Correction reverted', unavailable: 'This edit cannot be reverted because its source records changed or are no longer available.' },
  ar: { history: 'سجل التعديلات', reverted: 'تم التراجع عن تعديل الحضور', badge: 'تم التراجع عنه', revert_entry: 'أُلغي التصحيح', unavailable: 'لا يمكن التراجع عن هذا التعديل لأن سجلاته الأصلية تغيّرت أو لم تعد متاحة.' },
};

// What the history's one line says of a change from `from` to `to`: in
// Arabic the arrow points left, from the old value on the right to the new
// one, each value kept whole.
function assert_change_line(line, language, from, to) {
  const arrow = language === 'ar' ? '←' : '→';
  assert.ok(!line.includes(language === 'ar' ? '→' : '←'), line);
  const [old_side, new_side] = line.split(` ${arrow} `);
  assert.ok(old_side.includes(from) && new_side.includes(to), `${line}: ${from} ${arrow} ${to}`);
  if (language === 'ar') for (const side of [old_side, new_side]) assert.match(side, /^\u2068[^\u2068\u2069]+\u2069$/u);
}

describe('the edit history of the corrected night', { timeout: 300_000 }, () => {
  for (const language of ['en', 'ar']) {
    test(`a Revert takes back only its own entry, which then reads as reverted (${language})`, async () => {
      const guard = history_guards[language];
      const words = history_texts[language];
      const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
      await page.getByRole('button', { name: texts[language].button }).click();
      const punch_id = async (at) => (await sql(page, 'SELECT id FROM attendance WHERE user_id = $1 AND timestamp = $2', [guard.user_id, at]))[0].id;
      const ids = { evening: await punch_id(`${ninth} 18:55:00`) };
      const paid = async () => {
        const { entries } = await call(page, 'payroll_preview', { startDate: month_start, endDate: month_end, adjustments: [] });
        const entry = entries.find((item) => item.user_id === guard.uid);
        return entry.minutes_regular + entry.minutes_overtime;
      };
      const recalculate = () => call(page, 'punchtally', { fromDate: ninth, toDate: tenth, userId: guard.user_id, dryRun: false, skipFinalizedPeriods: true });
      const log = async () => sql(page, 'SELECT id, action, old_value FROM attendance_edit_log WHERE user_id = $1 ORDER BY id', [guard.user_id]);

      const fixed = await fix_night(page, guard, ids, '08:50');
      await recalculate();
      assert.equal(await paid(), 775 + 664);
      const first = fixed.logId;
      assert.deepEqual((await log()).map((row) => row.id), [first]);

      await page.locator('[data-testid=sidebar]').getByRole('button', { name: texts[language].attendance }).click();
      await page.locator('[data-attendance-page]').waitFor();
      await page.locator('[data-more-button]').click();
      await page.getByRole('menuitem', { name: words.history }).click();
      const panel = page.locator('[data-edit-log-panel]');
      await panel.waitFor();
      await panel.evaluate((element) => Promise.allSettled(element.getAnimations().map((animation) => animation.finished)));
      const card = (id) => panel.locator(`[data-edit-log-entry="${id}"]`);
      await card(first).waitFor();
      const night_from = language === 'ar' ? '6:55 م' : '6:55 PM';
      const night_to = language === 'ar' ? '8:50 ص' : '8:50 AM';
      assert_change_line(await card(first).locator('[data-edit-log-summary]').textContent(), language, night_from, night_to);

      const reverting = noticeMark(page);
      await card(first).locator('[data-edit-log-undo]').click();
      await told(page, words.reverted, { since: reverting });
      assert.equal(await paid(), 664);
      assert.deepEqual(await stored_sessions(page, guard), ['18:55>-  NONE', '08:50>-  APPROVED', '18:58>07:03 664 NONE']);
      const [, revert_row] = await log();
      assert.equal(revert_row.action, 'correction_revert');
      assert.equal(JSON.parse(revert_row.old_value).sourceLogId, first);
      // The reverted entry says so and offers nothing more; neither does the revert.
      await card(first).locator('[data-edit-log-reverted]').filter({ hasText: words.badge }).waitFor();
      assert.equal(await card(first).locator('[data-edit-log-undo]').count(), 0);
      assert.equal((await card(revert_row.id).locator('h3').textContent()).includes(words.revert_entry), true);
      assert.equal(await card(revert_row.id).locator('[data-edit-log-undo]').count(), 0);
      assert_change_line(await card(revert_row.id).locator('[data-edit-log-summary]').textContent(), language, night_from, night_to);
      await settled(page);
      await panel.screenshot({ path: resolve(artifacts, `edit-history-reverted-${language}.png`) });

      // The night fixed again, then moved to 08:40 from another window while
      // this panel still lists the second fix as the last word.
      const again = await fix_night(page, guard, ids, '08:50');
      await recalculate();
      await panel.locator('[data-edit-log-refresh]').click();
      await card(again.logId).locator('[data-edit-log-undo]').waitFor();
      ids.morning = await punch_id(`${tenth} 08:50:00`);
      ids.morning_at = `${tenth} 08:50:00`;
      await fix_night(page, guard, ids, '08:40');
      await recalculate();
      const moved_paid = await paid();
      assert.equal(moved_paid, 765 + 664);
      const entries = (await log()).length;
      const refusing = noticeMark(page);
      await card(again.logId).locator('[data-edit-log-undo]').click();
      await told(page, words.unavailable, { since: refusing });
      assert.equal(await paid(), moved_paid, 'the later decision stands');
      assert.equal((await log()).length, entries, 'a refused revert writes nothing');
      await settled(page);
      await page.screenshot({ path: resolve(artifacts, `edit-history-stale-revert-${language}.png`) });
      await panel.locator('[data-edit-log-refresh]').click();
      await card(again.logId).locator('[data-edit-log-undo]').waitFor({ state: 'detached' });
    });
  }
});
