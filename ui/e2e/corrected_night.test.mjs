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
const ninth = work_day(9);
const tenth = work_day(10);

async function seed(page, host) {
  const sql = (query, values = []) => suite.sql(page, query, values);
  const staff = Object.values(guards);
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
