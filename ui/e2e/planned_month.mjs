// A shop's planned month the month tests share: its shifts and punches added
// as the program stores them, the planned days the engine's hours summary
// counts, Timesheets opened on last month with every card's days shown, and
// the hours CSV written from there.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { dismissToasts, noticeMark, queueDialogAnswers, told } from './fixture.mjs';
import { month_end, month_start } from './payroll_month.mjs';

// `shifts`: [name, start, end, overnight (0 or 1), break minutes], each with
// the engine's usual 60-minute margin and no rounding. Resolves with their
// ids by name.
export async function addShifts(sql, shifts) {
  const ids = new Map();
  for (const [name, start, end, overnight, break_minutes] of shifts) {
    await sql(
      "INSERT INTO shift_defs (name, start_time, end_time, color, is_overnight, break_deduction_mins, tolerance_minutes, rounding_rule) VALUES ($1, $2, $3, 'info', $4, $5, 60, 'none')",
      [name, start, end, overnight, break_minutes],
    );
    const [{ id }] = await sql('SELECT MAX(id) AS id FROM shift_defs WHERE name = $1', [name]);
    ids.set(name, id);
  }
  return ids;
}

// `punches`: [employee number, timestamp], stored as a terminal's sync
// stores them, in one statement.
export async function addPunches(sql, punches, serial = 'FRONT-1') {
  const serial_at = 2 * punches.length + 1;
  const rows = punches.map((_, at) => `($${2 * at + 1}, $${2 * at + 2}, 1, '', 0, $${serial_at})`);
  await sql(`INSERT INTO attendance (timestamp, user_id, status, punch_label, punch, device_serial) VALUES ${rows.join(', ')}`, [
    ...punches.flatMap(([user_id, timestamp]) => [timestamp, user_id]),
    serial,
  ]);
}

export const monthTexts = {
  en: { button: 'English', attendance: /^Attendance/, hours: 'Hours', sessions: 'Sessions', period: 'Period', last_month: 'Last month', settings: /^Settings/ },
  ar: { button: 'العربية', attendance: /^الحضور/, hours: 'الساعات', sessions: 'الجلسات', period: 'الفترة', last_month: 'الشهر الماضي', settings: /^الإعدادات/ },
};

export const settled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

// The days of last month the hours summary counts with a check-in, by
// employee number and date.
export async function plannedDays(call, page) {
  const summary = await call(page, 'get_hours_summary', { fromDate: month_start, toDate: month_end, userIds: null });
  return summary.flatMap((user) =>
    user.days.filter((day) => day.clock_in).map((day) => ({ user_id: user.user_id, date: day.date, clock_in: day.clock_in, clock_out: day.clock_out, minutes: day.minutes })),
  );
}

// Timesheets on last month, in `language`, with the days of each of `staff`
// shown.
export async function openTimesheets(page, language, staff) {
  const t = monthTexts[language];
  await page.getByRole('button', { name: t.button }).click();
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: t.attendance }).click();
  await page.locator('[data-attendance-page]').waitFor();
  await page.getByRole('tab', { name: t.hours, exact: true }).click();
  await page.getByRole('combobox', { name: t.period }).click();
  await page.getByRole('option', { name: t.last_month, exact: true }).click();
  for (const { user_id } of staff) {
    const card = page.locator(`[data-hours-card="${user_id}"]`);
    await card.waitFor();
    if ((await card.locator('[data-hours-card-toggle]').getAttribute('aria-expanded')) !== 'true') await card.locator('[data-hours-card-toggle]').click();
    await card.locator('[data-hours-days]').waitFor();
  }
}

// The hours CSV written from the open Timesheets into the user's Documents
// as `name`: its rows after the heading, each as its cells.
export async function exportHoursCsv(page, host, name) {
  const path = join(host.home, 'Documents', name);
  await queueDialogAnswers(page, host, [path]);
  const exporting = noticeMark(page);
  await page.locator('[data-export-hours]').click();
  await told(page, null, { since: exporting, shown: 'toast' });
  await dismissToasts(page);
  const cells = (line) => line.slice(1, -1).split('","');
  return readFileSync(path, 'utf8').slice(1).split('\n').slice(1).map(cells);
}
