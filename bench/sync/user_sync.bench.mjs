// The steady-state user sync of one terminal holding 3,000 users, in headless
// Chromium against the loopback host: the register, the mappings and the push
// states already match the terminal, so nothing is written. Reported: the
// whole pass, the statements it issued, and beside them the raw get_users
// read over the bridge in the same run (the floor), and the user sync's own
// share of the pass beside it.
//
//   MT_BUILD_DIR=build node bench/sync/user_sync.bench.mjs
import { invokeThroughPage, sqlThroughPage, startBrowser, startHost } from '../../ui/e2e/fixture.mjs';
import { startSimulators, terminalFixture } from '../../ui/e2e/simulators.mjs';

const USERS = 3_000;
const ADDRESS = '127.0.0.2';
const SERIAL = 'BENCH-USERS';

const users = Array.from({ length: USERS }, (_, n) => ({
  uid: n + 1,
  user_id: String(10_000 + n),
  name: `U${n + 1}`,
  privilege: 0,
  password: '',
  group_id: '1',
  card: 0,
}));
const fingerprint = (user) => JSON.stringify([user.user_id, user.name, user.privilege, user.password, user.group_id, user.card]);

const host = await startHost();
const simulators = await startSimulators([
  { address: ADDRESS, fixture: terminalFixture(SERIAL, { users, user_capacity: 5_000 }) },
]);
const context = await startBrowser({ viewport: { width: 1280, height: 800 } });
try {
  const page = await context.newPage();
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
  const sql = (query, values = []) => sqlThroughPage(page, host, query, values);
  await sql(
    'INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $1, $2, $3, 0, 1, 0, 1)',
    [SERIAL, ADDRESS, simulators.port],
  );
  // The steady state: every terminal user an employee, linked and pushed.
  for (let start = 0; start < USERS; start += 500) {
    const chunk = users.slice(start, start + 500);
    // One row of placeholders per user, followed by the fixed values.
    const rows = (width, fixed) =>
      chunk.map((_, n) => `(${Array.from({ length: width }, (_, k) => `$${n * width + k + 1}`).join(', ')}, ${fixed})`).join(', ');
    await sql(
      `INSERT INTO users (uid, user_id, name, privilege, password, group_id, card, source, needs_push) VALUES ${rows(7, "'device', 0")}`,
      chunk.flatMap((user) => [user.uid, user.user_id, user.name, 0, '', '1', 0]),
    );
    await sql(
      `INSERT INTO device_user_mappings (device_serial, device_uid, device_user_id, canonical_uid, status, match_method) VALUES ${rows(4, "'linked', 'exact_user_id'")}`,
      chunk.flatMap((user) => [SERIAL, user.uid, user.user_id, user.uid]),
    );
    await sql(
      `INSERT INTO device_user_sync_state (device_serial, canonical_uid, device_uid, last_pushed_hash, status) VALUES ${rows(4, "'success'")}`,
      chunk.flatMap((user) => [SERIAL, user.uid, user.uid, fingerprint(user)]),
    );
  }

  await invokeThroughPage(page, host, 'connect_device', { ip: ADDRESS, port: simulators.port, password: 0 });
  const raw_start = Date.now();
  const raw = await invokeThroughPage(page, host, 'get_users', { userRecWidth: null }, { lengthOnly: true });
  const read_ms = Date.now() - raw_start;
  console.log(`raw get_users over the bridge (the floor): ${raw} users in ${read_ms} ms`);

  // The user sync itself: from the pass's read of the terminal's users to the
  // statement that closes its run.
  let statements = 0;
  let sync_started = 0;
  let sync_ended = 0;
  page.on('request', (request) => {
    const path = decodeURIComponent(new URL(request.url()).pathname);
    if (path === '/ipc/get_users') sync_started = Date.now();
    if (!path.startsWith('/ipc/plugin:sql|')) return;
    statements += 1;
    if (/^UPDATE device_sync_runs SET finished_at/.test(JSON.parse(request.postData() ?? '{}').query ?? '')) sync_ended = Date.now();
  });
  for (const label of ['pass 1', 'pass 2']) {
    statements = 0;
    const before = Number((await sql('SELECT COALESCE(MAX(id), 0) AS id FROM device_sync_runs'))[0].id);
    const started = Date.now();
    await page.keyboard.press('Control+k');
    const input = page.getByTestId('command-palette').getByRole('combobox');
    await input.waitFor();
    await input.fill('Sync all devices');
    await page.getByTestId('command-palette').getByRole('option', { name: /Sync all devices/ }).first().click();
    let run;
    for (;;) {
      [run] = await sql('SELECT status, users_pulled, users_pushed FROM device_sync_runs WHERE id > $1 AND finished_at IS NOT NULL', [before]);
      if (run) break;
      await page.waitForTimeout(50);
    }
    await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null, null, {
      timeout: 600_000,
    });
    const whole = Date.now() - started;
    console.log(`${label}: ${run.status}, ${run.users_pulled} users read, ${run.users_pushed} written`);
    const user_sync = sync_ended - sync_started;
    console.log(`  user sync ${user_sync} ms (${(user_sync / read_ms).toFixed(1)}x the read), from the terminal read to the run's close`);
    console.log(`  whole pass ${whole} ms (connection, palette and the refresh after it included), ${statements} statements issued by the page (the bench's own polling included)`);
  }
} finally {
  await context.close();
  await simulators.stop();
  await host.stop();
}
