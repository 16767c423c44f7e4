// The sync of all terminals in headless Chromium against the loopback host:
// three simulators of 100,000 punches each on 127.0.0.2-.4. For each pass:
// the whole pass, and per terminal the pull and the mapped insert, in
// punches per second; beside them the raw get_attendance rate over the
// bridge in the same run. Passes: all new, all stored, and 90 % of the log
// inside a finalized payroll period.
//
//   MT_BUILD_DIR=build node bench/sync/sync.bench.mjs
import { invokeThroughPage, sqlThroughPage, startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { startSimulators, terminalFixture } from '../../ui/e2e/simulators.mjs';

const PUNCHES = 100_000;
const ADDRESSES = ['127.0.0.2', '127.0.0.3', '127.0.0.4'];
const START = '2024-01-01 08:00:00';
const STEP_SECONDS = 61;

const rate = (count, ms) => `${Math.round((count * 1000) / Math.max(ms, 1)).toLocaleString('en-US')} punches/s`;

const host = await startHost();
const simulators = await startSimulators(
  ADDRESSES.map((address, n) => ({
    address,
    fixture: terminalFixture(`BENCH-${n + 1}`, {
      generate_punches: { count: PUNCHES, start: START, step_seconds: STEP_SECONDS },
    }),
  })),
);
const context = await startBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
  for (const [n, address] of ADDRESSES.entries()) {
    await sql(
      "INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $1, $2, $3, 0, 1, 1, 0)",
      [`BENCH-${n + 1}`, address, simulators.port],
    );
  }

  // The raw read: one terminal's log over the bridge, nothing stored.
  await invokeThroughPage(page, host, 'connect_device', { ip: ADDRESSES[0], port: simulators.port, password: 0 });
  const raw_start = Date.now();
  const raw = { count: await invokeThroughPage(page, host, 'get_attendance', { attRecWidth: null }, { lengthOnly: true }) };
  raw.ms = Date.now() - raw_start;
  console.log(`raw get_attendance over the bridge: ${raw.count} punches in ${raw.ms.toFixed(0)} ms (${rate(raw.count, raw.ms)})`);

  async function pass(label) {
    const before = Number((await sql('SELECT COALESCE(MAX(id), 0) AS id FROM device_sync_runs'))[0].id);
    await page.evaluate(() => performance.clearMeasures());
    const started = Date.now();
    await page.keyboard.press('Control+k');
    const input = page.getByTestId('command-palette').getByRole('combobox');
    await input.waitFor();
    await input.fill('Sync all devices');
    await page.getByTestId('command-palette').getByRole('option', { name: /Sync all devices/ }).first().click();
    for (;;) {
      const finished = await sql('SELECT status FROM device_sync_runs WHERE id > $1 AND finished_at IS NOT NULL', [before]);
      if (finished.length === ADDRESSES.length) break;
      await page.waitForTimeout(50);
    }
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null, null, {
      timeout: 600_000,
    });
    const whole = Date.now() - started;
    const spans = await page.evaluate(() =>
      performance.getEntriesByType('measure').map((entry) => ({ name: entry.name, ms: entry.duration, detail: entry.detail })),
    );
    const total = (name) => spans.filter((span) => span.name === name).reduce((sum, span) => sum + span.ms, 0);
    const pulled = spans.filter((span) => span.name === 'mt-sync-pull').reduce((sum, span) => sum + span.detail.punches, 0);
    const stored = Number((await sql('SELECT COUNT(*) AS n FROM attendance'))[0].n);
    console.log(`${label}: ${pulled} punches, ${stored} rows stored`);
    console.log(`  whole pass   ${String(whole).padStart(7)} ms  ${rate(pulled, whole)}`);
    console.log(`  pull         ${total('mt-sync-pull').toFixed(0).padStart(7)} ms  ${rate(pulled, total('mt-sync-pull'))}`);
    console.log(`  mapped insert${total('mt-sync-insert').toFixed(0).padStart(7)} ms  ${rate(pulled, total('mt-sync-insert'))}`);
  }

  await pass('pass 1, all new');
  await pass('pass 2, all stored');
  // 90 % of each log inside a finalized period, none of it stored: left out
  // and counted. The simulator steps the terminal's packed clock, in which
  // every month has 31 days, so the first 90 % ends on "2024-03-03".
  await sql('DELETE FROM attendance');
  await sql("INSERT INTO payroll_periods (name, start_date, end_date, status) VALUES ('Bench', '2024-01-01', '2024-03-03', 'finalized')");
  await pass('pass 3, 90 % in a finalized period');
} finally {
  await context.close();
  await simulators.stop();
  await host.stop();
}
