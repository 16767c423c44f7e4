// Punches that arrive after their month was calculated, on the loopback host
// with the real program: a USB file of a calculated month is imported
// through the wizard, a day stored with no run behind it, a late file into a
// month whose draft is saved, a draft older than its attendance at
// Finalize. Each is counted in the hours and the pay, or named until it is.
// Screenshots in English and Arabic go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { noticeMark, told } from './fixture.mjs';
import { addEmployees, addPay, month_day, openPayroll, sharedHost } from './payroll_month.mjs';
import { analyseFromPalette, usbImportStep as step } from './usb_import_steps.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

// Each language works in months of its own, so that a period one saves is
// not in the way of the other: the run preview of last month, a draft two
// (four) months back, a stale draft three (five) months back.
const months = { en: { draft: -2, stale: -3 }, ar: { draft: -4, stale: -5 } };
const staff = {
  en: { imported: { uid: 11, user_id: '1101', name: 'Amal Hourly' }, unseen: { uid: 12, user_id: '1102', name: 'Basem Hourly' }, draft: { uid: 13, user_id: '1103', name: 'Dina Hourly' }, stale: { uid: 14, user_id: '1104', name: 'Farid Hourly' } },
  ar: { imported: { uid: 21, user_id: '2101', name: 'Hala Hourly' }, unseen: { uid: 22, user_id: '2102', name: 'Karim Hourly' }, draft: { uid: 23, user_id: '2103', name: 'Lina Hourly' }, stale: { uid: 24, user_id: '2104', name: 'Nour Hourly' } },
};
const texts = {
  en: { locale: 'en-US', import: 'Import', periods: 'Saved periods', recalc_arm: 'Confirm recalculate', finalize_arm: 'Confirm finalize', recovery: 'Recalculate the period to bring in the latest attendance, then finalize again.' },
  ar: { locale: 'ar-EG', import: 'استيراد', periods: 'الفترات المحفوظة', recalc_arm: 'تأكيد إعادة الحساب', finalize_arm: 'تأكيد الاعتماد', recovery: 'أعد احتساب الفترة لتدخل فيها أحدث بيانات الحضور، ثم اعتمدها نهائيًا من جديد.' },
};

const suite = sharedHost({ seed });
const { openPage, sql, call } = suite;

const first = (months_back) => month_day(months_back, 1);
const last = (months_back) => month_day(months_back + 1, 0);
const day = (months_back, number) => month_day(months_back, number);

// 3rd and 5th of a month worked 09:00-17:00 and calculated.
async function workedAndCalculated(page, user_id, months_back) {
  for (const number of [3, 5]) {
    for (const [time, punch] of [['09:00:00', 0], ['17:00:00', 1]]) {
      await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [`${day(months_back, number)} ${time}`, user_id, punch]);
    }
  }
  await tally(page, months_back);
}

const tally = (page, months_back) =>
  call(page, 'punchtally', { fromDate: first(months_back), toDate: last(months_back), userId: null, dryRun: false, skipFinalizedPeriods: true });

async function seed(page, host) {
  const everyone = [...Object.values(staff.en), ...Object.values(staff.ar)];
  await addEmployees(page, host, everyone);
  for (const person of everyone) await addPay(page, host, person.uid, { hourly: 6000 });
  for (const language of ['en', 'ar']) {
    const people = staff[language];
    await workedAndCalculated(page, people.imported.user_id, -1);
    await workedAndCalculated(page, people.unseen.user_id, -1);
    await workedAndCalculated(page, people.draft.user_id, months[language].draft);
    await workedAndCalculated(page, people.stale.user_id, months[language].stale);
  }
}

// The 4th of a month, 09:00 in and 17:00 out, as a terminal's export writes it.
function fourthDayFile(language, user_id, months_back) {
  const file = join(suite.host.root, `late-${language}-${user_id}.dat`);
  writeFileSync(file, [`${user_id}\t${day(months_back, 4)} 09:00:00\t1\t0\t1\t0`, `${user_id}\t${day(months_back, 4)} 17:00:00\t1\t1\t1\t0`].join('\r\n') + '\r\n');
  return file;
}

async function importThroughWizard(page, language, file) {
  await page.locator('[data-testid=sidebar]').getByRole('button', { name: language === 'en' ? /^Attendance/ : /^الحضور/ }).click();
  await page.locator('[data-attendance-page]').waitFor();
  await analyseFromPalette(page, suite.host, language, file);
  await page.getByRole('button', { name: texts[language].import, exact: true }).click();
  await step(page, 'done');
  await page.locator('[data-usb-import]').waitFor({ state: 'detached' });
}

const minutesOf = (computation, uid) => computation.entries.find((entry) => Number(entry.user_id) === uid)?.minutes_regular;

const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));

async function openPeriods(page, language, period_id) {
  await openPayroll(page);
  await page.getByText(texts[language].periods, { exact: true }).click();
  const card = page.locator(`[data-period-card="${period_id}"]`);
  await card.waitFor();
  return card;
}

describe('punches that arrive after their month was calculated', { timeout: 900_000 }, () => {
  for (const language of ['en', 'ar']) {
    const people = staff[language];
    const { draft, stale } = months[language];

    test(`a USB file of a calculated month: Timesheets shows the day and payroll counts it (${language})`, async () => {
      const page = await openPage({ locale: texts[language].locale });
      await importThroughWizard(page, language, fourthDayFile(language, people.imported.user_id, -1));
      // The wizard rebuilt the day: the hours list it, settled, at 8 hours.
      const [hours] = await call(page, 'get_hours_summary', { fromDate: day(-1, 4), toDate: day(-1, 4), userIds: [people.imported.user_id] });
      assert.deepEqual(
        hours.days.map((one) => [one.date, one.minutes, one.settled]),
        [[day(-1, 4), 480, true]],
      );
      await page.getByRole('tab', { name: language === 'en' ? 'Hours' : 'الساعات', exact: true }).click();
      await page.getByRole('combobox', { name: language === 'en' ? 'Period' : 'الفترة' }).click();
      await page.getByRole('option', { name: language === 'en' ? 'Last month' : 'الشهر الماضي', exact: true }).click();
      const card = page.locator(`[data-hours-card="${people.imported.user_id}"]`);
      await card.waitFor();
      if ((await card.locator('[data-hours-card-toggle]').getAttribute('aria-expanded')) !== 'true') await card.locator('[data-hours-card-toggle]').click();
      await card.locator(`[data-hours-day="${day(-1, 4)}"]`).waitFor();
      await allSettled(page);
      await page.screenshot({ path: `${artifacts}/late-usb-timesheets-${language}.png` });

      await openPayroll(page);
      await page.locator('[data-preset-button]').click();
      await page.locator('[data-preset="last_month"]').click();
      await page.locator('[data-key-figures]').waitFor();
      const preview = await call(page, 'payroll_preview', { startDate: first(-1), endDate: last(-1), adjustments: [], userIds: [people.imported.uid] });
      assert.equal(minutesOf(preview, people.imported.uid), 1440);
      await allSettled(page);
      await page.screenshot({ path: `${artifacts}/late-usb-payroll-${language}.png` });
    });

    test(`a day stored with no run is named by the preview until recalculated (${language})`, async () => {
      const page = await openPage({ locale: texts[language].locale });
      const user_id = people.unseen.user_id;
      const uid = people.unseen.uid;
      const store_day = async (number) => {
        for (const [time, punch] of [['09:00:00', 0], ['17:00:00', 1]]) {
          await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [`${day(-1, number)} ${time}`, user_id, punch]);
        }
      };
      await store_day(4);
      // Before any rebuild the command names the day, as a warning.
      const before = await call(page, 'payroll_preview', { startDate: first(-1), endDate: last(-1), adjustments: [], userIds: [uid] });
      const named = before.issues.filter((issue) => issue.code === 'attendance_not_current');
      assert.equal(named.length, 1);
      assert.match(named[0].message, new RegExp(`new punches on ${day(-1, 4)}`));
      assert.equal(minutesOf(before, uid), 960);

      // The page's preview rebuilds the range and counts the day.
      await openPayroll(page);
      await page.locator('[data-preset-button]').click();
      await page.locator('[data-preset="last_month"]').click();
      await page.locator('[data-key-figures]').waitFor();
      await page.waitForFunction(() => !document.querySelector('[data-issue="attendance_not_current"]'));
      const counted = await call(page, 'payroll_preview', { startDate: first(-1), endDate: last(-1), adjustments: [], userIds: [uid] });
      assert.equal(minutesOf(counted, uid), 1440);
      assert.deepEqual(counted.issues.filter((issue) => issue.code === 'attendance_not_current'), []);

      // A second late day after the page rebuilt this range once: the next
      // preview of it names the day instead of rebuilding again.
      await store_day(6);
      await page.locator('[data-scope-button]').click();
      await page.locator('[data-scope-menu]').getByRole('radio').nth(1).click();
      await page.keyboard.press('Escape');
      const warning = page.locator('[data-issue="attendance_not_current"]');
      await warning.waitFor();
      await allSettled(page);
      await page.screenshot({ path: `${artifacts}/late-unseen-warning-${language}.png` });
      // Recalculated, it is counted and named no more.
      await tally(page, -1);
      const after = await call(page, 'payroll_preview', { startDate: first(-1), endDate: last(-1), adjustments: [], userIds: [uid] });
      assert.equal(minutesOf(after, uid), 1920);
      assert.deepEqual(after.issues.filter((issue) => issue.code === 'attendance_not_current'), []);
    });

    test(`a late USB file into a month whose draft is saved: Recalculate and Finalize count the day (${language})`, async () => {
      const page = await openPage({ locale: texts[language].locale });
      const saved = await call(page, 'payroll_generate', { startDate: first(draft), endDate: last(draft), name: null, notes: null, adjustments: [], userIds: null });
      const entry = (detail) => detail.entries.find((one) => Number(one.user_id) === people.draft.uid);
      assert.equal(entry(saved).minutes_regular, 960);
      await importThroughWizard(page, language, fourthDayFile(language, people.draft.user_id, draft));

      const card = await openPeriods(page, language, saved.period.id);
      await card.locator('[data-period-action="recalc"]').click();
      const recalculating = noticeMark(page);
      await card.getByRole('button', { name: texts[language].recalc_arm }).click();
      await told(page, language === 'en' ? 'Payroll recalculated' : 'أُعيد حساب الرواتب', { since: recalculating });
      assert.equal(entry(await call(page, 'payroll_get_period', { periodId: saved.period.id })).minutes_regular, 1440);

      await card.locator('[data-period-action="finalize"]').click();
      await card.getByRole('button', { name: texts[language].finalize_arm }).click();
      await page.waitForFunction((id) => document.querySelector(`[data-period-card="${id}"]`)?.getAttribute('data-status') === 'finalized', saved.period.id);
      const finalized = await call(page, 'payroll_get_period', { periodId: saved.period.id });
      assert.equal(finalized.period.status, 'finalized');
      assert.equal(entry(finalized).minutes_regular, 1440);
      await allSettled(page);
      await page.screenshot({ path: `${artifacts}/late-usb-finalized-${language}.png` });
    });

    test(`a draft older than its attendance is refused at Finalize with the recovery, then finalized (${language})`, async () => {
      const page = await openPage({ locale: texts[language].locale });
      const saved = await call(page, 'payroll_generate', { startDate: first(stale), endDate: last(stale), name: null, notes: null, adjustments: [], userIds: null });
      const entry = (detail) => detail.entries.find((one) => Number(one.user_id) === people.stale.uid);
      // A late day stored and calculated after the draft was saved: every day
      // is current, the draft is not.
      for (const [time, punch] of [['09:00:00', 0], ['17:00:00', 1]]) {
        await sql(page, "INSERT INTO attendance (timestamp, user_id, status, punch_label, punch) VALUES ($1, $2, 1, '', $3)", [`${day(stale, 4)} ${time}`, people.stale.user_id, punch]);
      }
      // The draft's time is kept to the second: the run is made in a later
      // one, as it would be after the owner opens Timesheets.
      for (;;) {
        const [{ later }] = await sql(page, "SELECT datetime('now') > generated_at AS later FROM payroll_periods WHERE id = $1", [saved.period.id]);
        if (later) break;
        await page.waitForTimeout(100);
      }
      await tally(page, stale);
      await assert.rejects(call(page, 'payroll_finalize', { periodId: saved.period.id }), /older than the latest calculation of its attendance/);

      const card = await openPeriods(page, language, saved.period.id);
      await card.locator('[data-period-action="finalize"]').click();
      await card.getByRole('button', { name: texts[language].finalize_arm }).click();
      const banner = page.getByRole('alert').filter({ hasText: texts[language].recovery });
      await banner.waitFor();
      // The page brought the draft up to its attendance meanwhile.
      await page.waitForFunction(
        ([id]) => document.querySelector(`[data-open-period="${id}"]`) !== null,
        [saved.period.id],
      );
      await allSettled(page);
      await page.screenshot({ path: `${artifacts}/late-stale-refused-${language}.png` });
      assert.equal(entry(await call(page, 'payroll_get_period', { periodId: saved.period.id })).minutes_regular, 1440);

      await card.locator('[data-period-action="finalize"]').click();
      await card.getByRole('button', { name: texts[language].finalize_arm }).click();
      await page.waitForFunction((id) => document.querySelector(`[data-period-card="${id}"]`)?.getAttribute('data-status') === 'finalized', saved.period.id);
      assert.equal(entry(await call(page, 'payroll_get_period', { periodId: saved.period.id })).minutes_regular, 1440);
    });
  }
});
