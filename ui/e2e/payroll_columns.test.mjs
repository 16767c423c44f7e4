// The payroll grid's columns on the loopback host, in English and Arabic: in
// the run's table and in a saved draft's, each heading, on one line or
// wrapped over two, stands at the same edge as the figures beneath it, so a
// figure reads as its own column's and never as its neighbour's. One
// employee has five days of unpaid leave, whose heading wraps in Arabic.
// Screenshots of both tables in both languages go to ui/e2e-artifacts/.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { atWindowSizes } from './fixture.mjs';
import { addEmployees, addPay, addWorkedDays, chooseLastMonth, openPayroll, sharedHost, tallyMonth, work_day } from './payroll_month.mjs';

const artifacts = resolve('e2e-artifacts');
mkdirSync(artifacts, { recursive: true });

const suite = sharedHost({ seed });
const { openPage, sql, call } = suite;

async function seed(page, host) {
  await addEmployees(page, host, [
    { uid: 1, user_id: '101', name: 'Amal Hassan' },
    { uid: 2, user_id: '102', name: 'Basem Fahmy' },
  ]);
  for (const user_id of ['101', '102']) await addWorkedDays(page, host, user_id, [3, 4, 5, 6]);
  await tallyMonth(page, host);
  await addPay(page, host, 1, { salary: 900000 });
  await addPay(page, host, 2, { hourly: 5000 });
  await sql(
    page,
    "INSERT INTO leave_requests (user_id, user_name, leave_type, start_date, end_date, status, pay_treatment) VALUES (1, 'Amal Hassan', 'unpaid', $1, $2, 'approved', 'unpaid')",
    [work_day(10), work_day(14)],
  );
}

// Where each column's heading lines and figures stand: per column, the start
// and end edge (in the page's direction) of every line of its heading's text
// and of every row's text. Measured on the text itself, not on the cells,
// which all fill their column.
function columnEdges(grid) {
  return grid.evaluate((element) => {
    const rtl = getComputedStyle(element).direction === 'rtl';
    const lines = (cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      // One box per line: the text's pieces on one line joined.
      const byLine = new Map();
      for (const rect of range.getClientRects()) {
        if (rect.width === 0) continue;
        const key = Math.round(rect.top + rect.height / 2);
        const seen = [...byLine.keys()].find((top) => Math.abs(top - key) < rect.height / 2);
        const line = byLine.get(seen ?? key) ?? { left: Infinity, right: -Infinity };
        byLine.set(seen ?? key, { left: Math.min(line.left, rect.left), right: Math.max(line.right, rect.right) });
      }
      return [...byLine.values()].map(({ left, right }) => (rtl ? { start: right, end: left } : { start: left, end: right }));
    };
    const header = element.querySelector('[data-grid-header]');
    const headings = [...header.querySelectorAll('[role=columnheader]')];
    const rows = [...element.querySelectorAll('[role=rowgroup] [role=row]')];
    return headings.map((heading, index) => ({
      heading: heading.textContent.trim(),
      heading_lines: lines(heading),
      figures: rows.map((row) => ({ text: row.querySelectorAll('[role=gridcell]')[index].textContent.trim(), edges: lines(row.querySelectorAll('[role=gridcell]')[index])[0] })),
    }));
  });
}

// The employee's name keeps to the start, every figure to the end: each
// line of a heading ends (or, for the name, starts) where its figures do.
async function headingsBesideFigures(grid, where) {
  const columns = await columnEdges(grid);
  assert.ok(columns.length >= 9, where);
  for (const [index, column] of columns.entries()) {
    const edge = index === 0 ? 'start' : 'end';
    const figure_edges = column.figures.map((figure) => figure.edges[edge]);
    for (const figure of figure_edges) assert.ok(Math.abs(figure - figure_edges[0]) <= 1.5, `${where}: the figures of "${column.heading}" stand apart: ${JSON.stringify(column.figures)}`);
    for (const line of column.heading_lines) {
      assert.ok(
        Math.abs(line[edge] - figure_edges[0]) <= 1.5,
        `${where}: the heading "${column.heading}" ${JSON.stringify(column.heading_lines)} and its figures ${JSON.stringify(column.figures)} do not share their ${edge}`,
      );
    }
  }
  return columns;
}

const words = {
  en: { run: 'Run payroll', saved: 'Saved periods', unpaid: 'Unpaid leave', locale: 'en-US' },
  ar: { run: 'تشغيل الرواتب', saved: 'الفترات المحفوظة', unpaid: 'إجازة غير مدفوعة', locale: 'ar-EG' },
};

describe('payroll grid columns', () => {
  for (const language of ['en', 'ar']) {
    test(`each heading stands at its figures' edge in the run's and the draft's table (${language})`, async () => {
      const { run, saved, unpaid, locale } = words[language];
      const page = await openPage({ locale });
      await openPayroll(page);
      await page.getByText(run, { exact: true }).click();
      await chooseLastMonth(page);
      const run_grid = page.locator('[data-entries-grid] [data-grid-scroller]').first();
      await page.locator(`[data-entry-user="1"]`).filter({ hasText: '5' }).waitFor();
      await atWindowSizes(page, `${artifacts}/payroll-columns-run-${language}`, async (size) => {
        await run_grid.scrollIntoViewIfNeeded();
        await page.screenshot({ path: `${artifacts}/payroll-columns-run-${language}-${size.name}-grid.png` });
        const columns = await headingsBesideFigures(run_grid, `the run at ${size.width} px (${language})`);
        const leave = columns.find((column) => column.heading === unpaid);
        assert.ok(leave, `no column "${unpaid}" among ${columns.map((column) => column.heading)}`);
        assert.deepEqual(leave.figures.map((figure) => figure.text).sort(), ['5', '—']);
      });

      await page.locator('[data-save-draft]:not([disabled])').click();
      await page.locator('[data-confirm-save]').click();
      await page.locator('[data-open-period]').waitFor();
      await page.getByText(saved, { exact: true }).waitFor();
      const draft_grid = page.locator('[data-open-period] [data-grid-scroller]');
      await draft_grid.locator('[data-entry-user="1"]').waitFor();
      await atWindowSizes(page, `${artifacts}/payroll-columns-draft-${language}`, async (size) => {
        await draft_grid.scrollIntoViewIfNeeded();
        await page.screenshot({ path: `${artifacts}/payroll-columns-draft-${language}-${size.name}-grid.png` });
        await headingsBesideFigures(draft_grid, `the draft at ${size.width} px (${language})`);
      });
      // The other language's case runs the same month anew.
      for (const period of await call(page, 'payroll_list_periods')) await call(page, 'payroll_delete_period', { periodId: period.id });
    });
  }
});
