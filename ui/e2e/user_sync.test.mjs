// The two-way user sync on the loopback host: real program, real database,
// two terminal simulators on 127.0.0.2 and .3 at one port, both managed with
// their users synced, headless Chromium starting the passes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { sqlThroughHost, sqlThroughPage, startBrowser, startHost } from './fixture.mjs';
import { startSimulators, terminalFixture, terminalUser as person } from './simulators.mjs';

const A = '127.0.0.2';
const B = '127.0.0.3';
const WRITE_USER = 8;


const fixtures = {
  [A]: terminalFixture('SIM-A', { users: [person(1, '1001', 'Amal')] }),
  [B]: terminalFixture('SIM-B', { users: [person(1, '2001', 'Badr')] }),
};

let host;
let simulators;
let page;

const sql = (query, values = []) => sqlThroughPage(page, host, query, values);

async function runPalette(label) {
  await page.keyboard.press('Control+k');
  const input = page.getByTestId('command-palette').getByRole('combobox');
  await input.waitFor();
  await input.fill(label);
  await page.getByTestId('command-palette').getByRole('option', { name: new RegExp(label) }).first().click();
}

const finishedRuns = async () => Number((await sql('SELECT COUNT(*) AS n FROM device_sync_runs WHERE finished_at IS NOT NULL'))[0].n);

// One pass over both terminals; resolves with the user writes each received
// during it.
async function pass() {
  const before = await finishedRuns();
  const sent = { [A]: simulators.at(A).requests().length, [B]: simulators.at(B).requests().length };
  await runPalette('Sync all devices');
  while ((await finishedRuns()) < before + 2) await page.waitForTimeout(100);
  await page.waitForFunction(() => document.querySelector('[data-testid="sync-now"]:not([disabled])') !== null);
  const writes = (address) =>
    simulators
      .at(address)
      .requests()
      .slice(sent[address])
      .filter((request) => request.command === WRITE_USER).length;
  return { [A]: writes(A), [B]: writes(B) };
}

const onTerminal = (address) =>
  simulators
    .at(address)
    .state()
    .users.map((user) => `${user.uid}:${user.user_id}:${user.name}`)
    .sort();

const lastRuns = async () =>
  Object.fromEntries(
    (await sql('SELECT device_serial, status FROM device_sync_runs ORDER BY id')).map((run) => [run.device_serial, run.status]),
  );

async function open() {
  await page.goto(`${host.origin}/index.html#mt-token=${host.token}`);
  await page.getByTestId('workspace').waitFor();
}

// Both terminals started again from their fixtures (`users` overrides their
// users), registered with their users synced and attendance left alone. The
// window, connected since the last pass, is taken off the program first: it
// registers the terminals it reaches, so it starts again on the seeded rows.
async function seed(userWidth, users = {}) {
  await page.goto('about:blank');
  for (const address of [A, B]) {
    await simulators.restart(address, { ...fixtures[address], user_width: userWidth, users: users[address] ?? fixtures[address].users });
  }
  for (const table of ['device_sync_runs', 'device_user_sync_state', 'device_user_mappings', 'device_profiles', 'managed_devices', 'users']) {
    await sqlThroughHost(host, `DELETE FROM ${table}`);
  }
  for (const [serial, ip, name] of [
    ['SIM-A', A, 'Entrance'],
    ['SIM-B', B, 'Kitchen'],
  ]) {
    await sqlThroughHost(
      host,
      'INSERT INTO managed_devices (serial, device_name, ip, port, password, enabled, sync_attendance, sync_users) VALUES ($1, $2, $3, $4, 0, 1, 0, 1)',
      [serial, name, ip, simulators.port],
    );
  }
  await open();
}

describe('two-way user sync', () => {
  before(async () => {
    host = await startHost();
    simulators = await startSimulators([A, B].map((address) => ({ address, fixture: fixtures[address] })));
    const context = await startBrowser({ viewport: { width: 1280, height: 800 } });
    // No background pass: every pass is one the test starts, so each counts
    // its own writes and nothing writes while the test does.
    await context.addInitScript(() => {
      window.__MORVANTA_TIMING__ = { heartbeatMs: 3_600_000, autoSyncMs: 3_600_000 };
    });
    page = await context.newPage();
  });

  after(async () => {
    await page?.context().close();
    await simulators?.stop();
    await host?.stop();
  });

  test('terminal users become employees and reach both terminals; a steady state writes nothing', async () => {
    await seed(72);
    assert.deepEqual(await pass(), { [A]: 0, [B]: 1 });
    assert.deepEqual(
      await sql('SELECT user_id, name, source, needs_push FROM users ORDER BY user_id'),
      [
        { user_id: '1001', name: 'Amal', source: 'device', needs_push: 0 },
        { user_id: '2001', name: 'Badr', source: 'device', needs_push: 0 },
      ],
    );
    // The second terminal's person reaches the first one pass later.
    assert.deepEqual(await pass(), { [A]: 1, [B]: 0 });
    assert.deepEqual(onTerminal(A), ['1:1001:Amal', '2:2001:Badr']);
    assert.deepEqual(onTerminal(B), ['1:2001:Badr', '2:1001:Amal']);
    assert.deepEqual(await pass(), { [A]: 0, [B]: 0 });
    assert.deepEqual(await lastRuns(), { 'SIM-A': 'success', 'SIM-B': 'success' });

    // An employee added in the program reaches both and its flag clears.
    await sql(
      "INSERT INTO users (uid, user_id, name, privilege, source, needs_push, updated_at) VALUES (10, '3001', 'Cara', 0, 'local', 1, datetime('now'))",
    );
    assert.deepEqual(await pass(), { [A]: 1, [B]: 1 });
    assert.ok(onTerminal(A).includes('10:3001:Cara'));
    assert.ok(onTerminal(B).includes('10:3001:Cara'));
    assert.equal((await sql('SELECT needs_push FROM users WHERE uid = 10'))[0].needs_push, 0);

    // Deleted in the program: gone from both.
    await sql("UPDATE users SET deleted_at = datetime('now'), needs_push = 1 WHERE uid = 10");
    assert.deepEqual(await pass(), { [A]: 0, [B]: 0 });
    assert.deepEqual(onTerminal(A), ['1:1001:Amal', '2:2001:Badr']);
    assert.deepEqual(onTerminal(B), ['1:2001:Badr', '2:1001:Amal']);
  });

  // The first sync of a terminal reads people the slots already hold: none is
  // sent back, and a person without a name on the terminal keeps no name
  // there (the register shows a stand-in) until the owner gives one.
  for (const [kind, people, held] of [
    ['blank names', [person(1, '1001', ''), person(2, '1002', '')], ['1:1001:', '2:1002:']],
    ['named users', [person(1, '1001', 'Amal'), person(2, '1002', 'Badr')], ['1:1001:Amal', '2:1002:Badr']],
  ]) {
    test(`the first sync of a terminal with ${kind} writes none of them back; a later change is written`, async () => {
      await seed(72, { [A]: people, [B]: [] });
      await sql("UPDATE managed_devices SET sync_users = 0 WHERE serial = 'SIM-B'");
      assert.deepEqual(await pass(), { [A]: 0, [B]: 0 });
      assert.deepEqual(onTerminal(A), held);
      assert.deepEqual(
        await sql("SELECT canonical_uid, device_uid, status FROM device_user_sync_state WHERE device_serial = 'SIM-A' ORDER BY device_uid"),
        [
          { canonical_uid: 1, device_uid: 1, status: 'success' },
          { canonical_uid: 2, device_uid: 2, status: 'success' },
        ],
      );
      assert.deepEqual(await sql("SELECT status, users_pulled, users_pushed FROM device_sync_runs WHERE device_serial = 'SIM-A'"), [
        { status: 'success', users_pulled: 2, users_pushed: 0 },
      ]);
      assert.deepEqual(await pass(), { [A]: 0, [B]: 0 });

      // A rename is written; a privilege change writes the other person's
      // name as the terminal holds it.
      await sql("UPDATE users SET name = 'Huda', needs_push = 1 WHERE user_id = '1001'");
      assert.deepEqual(await pass(), { [A]: 1, [B]: 0 });
      await sql("UPDATE users SET privilege = 14, needs_push = 1 WHERE user_id = '1002'");
      assert.deepEqual(await pass(), { [A]: 1, [B]: 0 });
      assert.deepEqual(onTerminal(A), ['1:1001:Huda', held[1]]);
      assert.equal(simulators.at(A).state().users.find((user) => user.uid === 2).privilege, 14);
      assert.deepEqual(await pass(), { [A]: 0, [B]: 0 });
      assert.deepEqual(await sql('SELECT user_id, needs_push FROM users ORDER BY user_id'), [
        { user_id: '1001', needs_push: 0 },
        { user_id: '1002', needs_push: 0 },
      ]);
    });
  }

  test('on terminals with the short user record a number with leading zeros is skipped, never copied', async () => {
    await seed(28, { [A]: [], [B]: [] });
    await sql(
      "INSERT INTO users (uid, user_id, name, privilege, source, needs_push, updated_at) VALUES (1, '007', 'Bond', 0, 'local', 1, datetime('now'))",
    );
    for (let round = 0; round < 2; round++) {
      assert.deepEqual(await pass(), { [A]: 0, [B]: 0 });
      assert.deepEqual(await lastRuns(), { 'SIM-A': 'partial', 'SIM-B': 'partial' });
    }
    assert.deepEqual(onTerminal(A), []);
    assert.deepEqual(onTerminal(B), []);
    assert.equal(Number((await sql('SELECT COUNT(*) AS n FROM users'))[0].n), 1);
  });

  // A name longer than the terminal's name field is written cut (24 bytes in
  // the long record, 8 in the short one); the cut name read back is the
  // owner's name as the terminal keeps it, not an edit made on the terminal.
  const latin = 'Mohammed Abdullah Al-Salem Hadda';
  const arabic = 'عبدالرحمن محمد عبدالله السالمي ب';
  for (const [width, name, kept] of [
    [72, latin, 'Mohammed Abdullah Al-Sal'],
    [72, arabic, 'عبدالرحمن مح'],
    [28, latin, 'Mohammed'],
    [28, arabic, 'عبدا'],
  ]) {
    test(`a ${[...name].length}-character name survives two passes on ${width}-byte user records: ${name}`, async () => {
      await seed(width);
      // Each terminal's person reaches the other: the register and both
      // terminals are in step.
      await pass();
      assert.deepEqual(await pass(), { [A]: 1, [B]: 0 });
      await sql("UPDATE users SET name = $1, needs_push = 1 WHERE user_id = '1001'", [name]);
      assert.deepEqual(await pass(), { [A]: 1, [B]: 1 });
      const held = (address) => onTerminal(address).filter((entry) => entry.includes(':1001:'));
      assert.deepEqual(held(A), [`1:1001:${kept}`]);
      assert.deepEqual(held(B), [`2:1001:${kept}`]);
      for (let round = 0; round < 2; round++) {
        assert.deepEqual(await pass(), { [A]: 0, [B]: 0 });
        assert.deepEqual(await sql('SELECT user_id, name, needs_push FROM users ORDER BY user_id'), [
          { user_id: '1001', name, needs_push: 0 },
          { user_id: '2001', name: 'Badr', needs_push: 0 },
        ]);
        assert.deepEqual(await sql('SELECT DISTINCT status FROM device_user_mappings'), [{ status: 'linked' }]);
        assert.deepEqual(await lastRuns(), { 'SIM-A': 'success', 'SIM-B': 'success' });
      }
    });
  }

  test('a name edited on a terminal is taken over, unless the employee is linked on another terminal too', async () => {
    await seed(72, { [B]: [] });
    await sql("UPDATE managed_devices SET sync_users = 0 WHERE serial = 'SIM-B'");
    await pass();
    await simulators.restart(A, { ...fixtures[A], users: [person(1, '1001', 'Amal H')] });
    await pass();
    assert.deepEqual(await sql('SELECT name FROM users'), [{ name: 'Amal H' }]);
    assert.deepEqual(await lastRuns(), { 'SIM-A': 'success', 'SIM-B': 'success' });

    await sql("UPDATE managed_devices SET sync_users = 1 WHERE serial = 'SIM-B'");
    await pass();
    assert.deepEqual(onTerminal(B), ['1:1001:Amal H']);
    await simulators.restart(A, { ...fixtures[A], users: [person(1, '1001', 'Amal K')] });
    await pass();
    assert.deepEqual(await sql('SELECT name FROM users'), [{ name: 'Amal H' }]);
    assert.deepEqual(
      await sql("SELECT canonical_uid, status, match_method FROM device_user_mappings WHERE device_serial = 'SIM-A'"),
      [{ canonical_uid: null, status: 'needs_review', match_method: 'device_field_conflict' }],
    );
    assert.deepEqual(await lastRuns(), { 'SIM-A': 'partial', 'SIM-B': 'success' });
  });
});
