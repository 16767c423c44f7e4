// Names and typed notes that start or end with a sign, a digit or a bracket
// ("=cmd", "123 Ali", "(late) 2") keep their own reading order wherever a
// page shows them, on its own or inside a sentence, in English and Arabic.
// Loopback host, real database and payroll commands, headless Chromium;
// screenshots go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { addEmployees, addPay, addWorkedDays, chooseLastMonth, month_end, month_start, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

// Latin texts, each read left to right character by character.
const names = ['=cmd', '123 Ali', '=nopay', '(late) 2'];

const suite = sharedHost({ seed });
const { openPage, call } = suite;

async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '101', name: '=cmd' },
    { uid: 2, user_id: '102', name: '123 Ali' },
    { uid: 3, user_id: '103', name: '=nopay' },
  ]);
  for (const user_id of ['101', '102', '103']) await addWorkedDays(page, host, user_id, [3, 4]);
  await tallyMonth(page, host);
  await addPay(page, host, 1, { salary: 900000 });
  await addPay(page, host, 2, { salary: 900000 });
  await call(page, 'deduction_create', { input: { user_id: 1, amount_cents: 1500, reason_code: 'penalty', note: '(late) 2', incident_date: null } });
  await suite.sql(page, "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status) VALUES (2, '123 Ali', 'annual', $1, $1, 'pending')", [
    work_day(10),
  ]);
  await call(page, 'payroll_generate', { startDate: month_start, endDate: month_end, name: null, notes: null, adjustments: [], userIds: [1, 2] });
}

// Every shown occurrence of a name whose characters are not drawn left to
// right, with the text around it.
const namesOutOfOrder = (page) =>
  page.evaluate((list) => {
    const wrong = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent;
      const box = (at) => {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        return range.getBoundingClientRect();
      };
      for (const name of list) {
        for (let at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
          const drawn = [...name].flatMap((character, index) => (character === ' ' ? [] : [box(at + index)])).filter((rect) => rect.width > 0);
          if (drawn.some((rect, index) => index > 0 && rect.left <= drawn[index - 1].left)) wrong.push(`${name} in “${text.trim()}”`);
        }
      }
    }
    return wrong;
  }, names);

const allSettled = (page) => page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
const sidebar = (page, name) => page.locator('[data-testid=sidebar]').getByRole('button', { name }).click();

// Each view as a shop owner opens it; `shows` resolves once the names are on screen.
const views = [
  {
    name: 'payroll-run',
    shows: async (page) => {
      await openPayroll(page);
      await chooseLastMonth(page);
      await page.locator('[data-entries-grid]').getByText('=cmd').waitFor();
    },
  },
  {
    name: 'payroll-pay-editor',
    shows: async (page) => {
      await openPayroll(page);
      await page.locator('[data-payroll-page]').getByRole('radio', { name: /^(Pay setup|إعداد الأجور)$/ }).click();
      await page.locator('[data-pay-edit="1"]').click();
      await page.locator('[data-pay-editor="1"]').waitFor();
    },
  },
  {
    name: 'payroll-period',
    shows: async (page) => {
      await openPayroll(page);
      await page.locator('[data-payroll-page]').getByRole('radio', { name: /^(Saved periods|الفترات المحفوظة)$/ }).click();
      await page.locator('[data-period-card]').first().click();
      await page.locator('[data-period-adjustments]').waitFor();
    },
  },
  {
    name: 'scheduler',
    shows: async (page) => {
      await sidebar(page, /^(Schedule|جدول الورديات)/);
      await page.locator('[data-employee-name]').first().waitFor();
    },
  },
  {
    name: 'scheduler-edit',
    shows: async (page) => {
      await sidebar(page, /^(Schedule|جدول الورديات)/);
      await page.locator('[data-cell^="1|"]').first().focus();
      await page.keyboard.press('Enter');
      await page.locator('[data-edit-dialog]').waitFor();
    },
  },
  {
    name: 'leave-requests',
    shows: async (page) => {
      await page.locator('[data-stat-card="pending"] [data-stat-open]').click();
      await page.locator('[data-leave-name]').first().waitFor();
    },
  },
];

describe('names in their own reading order', () => {
  for (const language of ['en', 'ar']) {
    test(`${language}: payroll, scheduler and leave views draw each name left to right`, async () => {
      const wrong = [];
      for (const view of views) {
        const page = await openPage({ locale: language === 'ar' ? 'ar-EG' : 'en-US' });
        await view.shows(page);
        await allSettled(page);
        await page.screenshot({ path: `${artifacts}/name-order-${view.name}-${language}.png` });
        wrong.push(...(await namesOutOfOrder(page)).map((found) => `${view.name}: ${found}`));
        await page.context().close();
      }
      assert.deepEqual(wrong, []);
    });
  }
});
