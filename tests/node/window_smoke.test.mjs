// The native window under a virtual X server: it opens at 1200×800 titled
// "MorvantaTime", shows the workspace and the Settings page without a policy
// violation (sidebar and the page's tabs on the left, or on the right under
// an Arabic locale), stays on app://localhost
// with inline scripts blocked, keeps local storage across a restart, and ends
// cleanly, sealing the database, on SIGTERM and when its display goes away.
// The test build of the program carries a probe (MT_SHELL_PROBE) that reports
// what the page sees and leaves a snapshot of the web view; the program built
// for users carries none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import readline from 'node:readline';
import { readPng } from './png.mjs';
import { exitOf, waitForFile, withWindowEnvironment } from './window_environment.mjs';

const buildDir = process.env.MT_BUILD_DIR ?? 'build';
const program = join(buildDir, 'tests/shell/morvantatime-probe');
const userProgram = join(buildDir, 'src/app/morvantatime');
// Screenshots a reader can look at, beside those of the interface's own tests.
const artifacts = fileURLToPath(new URL('../../ui/e2e-artifacts/', import.meta.url));
const haveXvfb = spawnSync('sh', ['-c', 'command -v Xvfb'], { stdio: 'ignore' }).status === 0;

test('the program built for users carries no probe', () => {
  const marker = Buffer.from('MT_SHELL_PROBE');
  assert.ok(readFileSync(program).includes(marker), 'the test build lost its probe, so this check proves nothing');
  assert.equal(readFileSync(userProgram).includes(marker), false);
  assert.equal(readFileSync(userProgram).includes(Buffer.from('mt-probe')), false);
});

async function runProbe(env, probe) {
  const child = spawn(program, [], { env: { ...env, MT_SHELL_PROBE: probe }, stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => (errors += chunk));
  try {
    await waitForFile(probe, child, 60);
  } catch (error) {
    child.kill('SIGKILL');
    throw new Error(`${error.message}\n${errors}`);
  }
  child.kill('SIGTERM');
  assert.equal(await exitOf(child, 20), 0, errors);
  return { report: JSON.parse(readFileSync(probe, 'utf8')), shot: readPng(readFileSync(`${probe}.png`)) };
}

const white = [0xff, 0xff, 0xff];

test('the window opens on the workspace and ends on SIGTERM', { skip: !haveXvfb && 'Xvfb missing', timeout: 120000 }, async () => {
  await withWindowEnvironment(async (root, env, { service }) => {
    const { report: first, shot } = await runProbe(env, join(root, 'probe-1.json'));
    assert.ok(service.targets.includes('/api/config/check?product=morvantatime&version=v3.0.0'), service.targets.join());
    assert.equal(first.width, 1200);
    assert.equal(first.height, 800);
    assert.equal(first.title, 'MorvantaTime');
    assert.equal(first.page.origin, 'app://localhost');
    assert.equal(first.page.href, 'app://localhost/index.html', 'the page left its origin');
    assert.deepEqual(first.page.event, { event: 'mt-probe', id: first.page.listenerId, payload: { tick: true } });
    assert.equal(first.page.inlineRan, false, 'an inline script ran');
    assert.equal(first.page.storedBefore, null);
    assert.equal(first.page.language, 'en-US');
    assert.equal(first.page.dbPath, join(env.XDG_DATA_HOME, 'com.morvantatech.morvantatime', 'attendance.db'));
    assert.equal(first.page.workspace, true);
    assert.deepEqual(first.page.violations, []);
    assert.equal(first.page.dir, 'ltr');
    assert.deepEqual(first.page.sidebar, { left: 0, right: 210 });
    // The Settings page showed: its tabs at the start edge, the panel beside them.
    const { tabs, panel } = first.page.settings;
    assert.ok(tabs && panel, JSON.stringify(first.page.settings));
    assert.ok(tabs.left >= 210 && tabs.right <= panel.left, JSON.stringify(first.page.settings));

    // The white sidebar at the start edge, the tinted page area beside it.
    assert.equal(shot.width, 1200);
    assert.equal(shot.height, 800);
    assert.deepEqual(shot.pixel(100, 600), white);
    assert.notDeepEqual(shot.pixel(900, 600), white);

    const { report: second } = await runProbe(env, join(root, 'probe-2.json'));
    assert.equal(second.page.storedBefore, 'kept', 'local storage was lost across the restart');
  });
});

test('under an Arabic locale the workspace reads right to left, sidebar on the right', { skip: !haveXvfb && 'Xvfb missing', timeout: 120000 }, async () => {
  await withWindowEnvironment(
    async (root, env) => {
      const { report, shot } = await runProbe(env, join(root, 'probe.json'));
      assert.equal(report.page.language, 'ar-EG');
      assert.equal(report.page.workspace, true);
      assert.deepEqual(report.page.violations, []);
      assert.equal(report.page.dir, 'rtl');
      assert.deepEqual(report.page.sidebar, { left: 990, right: 1200 });
      const { tabs, panel } = report.page.settings;
      assert.ok(tabs && panel, JSON.stringify(report.page.settings));
      assert.ok(tabs.right <= 990 && tabs.left >= panel.right, JSON.stringify(report.page.settings));
      assert.deepEqual(shot.pixel(1100, 600), white);
      assert.notDeepEqual(shot.pixel(300, 600), white);
    },
    { LANG: 'ar_EG.UTF-8' },
  );
});

test('a first start shows the welcome dialog in the window, mirrored in Arabic', { skip: !haveXvfb && 'Xvfb missing', timeout: 180000 }, async () => {
  for (const [language, LANG, title] of [
    ['en', 'C', 'Welcome to MorvantaTime'],
    ['ar', 'ar_EG.UTF-8', 'مرحبًا بك في MorvantaTime'],
  ]) {
    await withWindowEnvironment(
      async (root, env) => {
        const probe = join(root, 'probe.json');
        const { report, shot } = await runProbe(env, probe);
        const { welcome } = report.page;
        assert.ok(welcome, `no welcome dialog (${language})`);
        assert.equal(welcome.title, title);
        assert.deepEqual(report.page.violations, []);
        // The close button sits at the end corner: right in English, left in Arabic.
        const middle = (welcome.dialog.left + welcome.dialog.right) / 2;
        assert.equal(welcome.close.left > middle, language === 'en', JSON.stringify(welcome));
        // The overlay dims the white sidebar behind the dialog.
        assert.notDeepEqual(shot.pixel(language === 'en' ? 100 : 1100, 600), white);
        mkdirSync(artifacts, { recursive: true });
        copyFileSync(`${probe}.png`, join(artifacts, `window-welcome-${language}.png`));
      },
      { LANG, MT_SHELL_PROBE_FIRST_START: '1' },
    );
  }
});

test('SIGTERM seals the database', { skip: !haveXvfb && 'Xvfb missing', timeout: 120000 }, async () => {
  await withWindowEnvironment(async (root, env) => {
    const probe = join(root, 'probe.json');
    const child = spawn(program, [], { env: { ...env, MT_SHELL_PROBE: probe }, stdio: 'ignore' });
    await waitForFile(probe, child, 60);
    child.kill('SIGTERM');
    assert.equal(await exitOf(child, 20), 0);
    const folder = join(env.XDG_DATA_HOME, 'com.morvantatech.morvantatime');
    const entries = readdirSync(folder, { withFileTypes: true });
    const files = entries.filter((e) => !e.isDirectory()).map((e) => e.name).sort();
    assert.deepEqual(files, ['.database.lock', 'attendance.db.enc']);
    // Besides the log, the only folder is the web view's own storage (local
    // storage and cache), which the window keeps under the data folder on
    // purpose; no database file of the program may hide in either.
    const folders = entries.filter((e) => e.isDirectory()).map((e) => e.name).sort();
    assert.deepEqual(folders, ['logs', 'webview']);
    const nested = readdirSync(join(folder, 'webview'), { recursive: true }).concat(readdirSync(join(folder, 'logs'), { recursive: true }));
    assert.deepEqual(nested.filter((name) => String(name).includes('attendance.db')), []);
  });
});

test('a second start prints the instance line and opens no window', { skip: !haveXvfb && 'Xvfb missing', timeout: 120000 }, async () => {
  await withWindowEnvironment(async (root, env) => {
    const probe = join(root, 'probe.json');
    const first = spawn(program, [], { env: { ...env, MT_SHELL_PROBE: probe }, stdio: 'ignore' });
    try {
      await waitForFile(probe, first, 60);
      const secondProbe = join(root, 'probe-second.json');
      const second = spawnSync(program, [], { env: { ...env, MT_SHELL_PROBE: secondProbe }, encoding: 'utf8', timeout: 20000 });
      assert.equal(second.status, 0);
      assert.match(second.stderr, /^\[MorvantaTime\] Another process already owns the database$/m);
      assert.equal(existsSync(secondProbe), false);
    } finally {
      first.kill('SIGTERM');
      await exitOf(first, 20);
    }
  });
});

test('a display that goes away ends the window through the seal', { skip: !haveXvfb && 'Xvfb missing', timeout: 120000 }, async () => {
  await withWindowEnvironment(async (root, env, { server }) => {
    const probe = join(root, 'probe.json');
    const child = spawn(program, [], { env: { ...env, MT_SHELL_PROBE: probe }, stdio: ['ignore', 'ignore', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += chunk));
    const folder = join(env.XDG_DATA_HOME, 'com.morvantatech.morvantatime');
    try {
      await waitForFile(probe, child, 60);
      // A row lands in the live database just before the display goes.
      const written = spawnSync('sqlite3', ['-cmd', '.timeout 10000', join(folder, 'attendance.db'),
        "INSERT INTO attendance (timestamp, user_id, status, punch_label) VALUES ('2026-12-14T08:00:00', 'display-gone', 0, 'check-in')"],
        { encoding: 'utf8' });
      assert.equal(written.status, 0, written.stderr);
    } catch (error) {
      child.kill('SIGKILL');
      throw error;
    }
    server.kill('SIGKILL');
    assert.equal(await exitOf(child, 30), 0, errors);

    const entries = readdirSync(folder, { withFileTypes: true });
    assert.deepEqual(entries.filter((e) => !e.isDirectory()).map((e) => e.name).sort(), ['.database.lock', 'attendance.db.enc']);
    assert.deepEqual(entries.filter((e) => e.isDirectory()).map((e) => e.name).sort(), ['logs', 'webview']);

    // The next start opens the sealed file; the row is in it.
    const invoker = spawn(join(buildDir, 'tools/mt-invoke/mt-invoke'), [], {
      env: { PATH: env.PATH, HOME: env.HOME, XDG_DATA_HOME: env.XDG_DATA_HOME }, stdio: ['pipe', 'pipe', 'inherit'],
    });
    const replies = readline.createInterface({ input: invoker.stdout });
    const firstReply = new Promise((resolve) => replies.once('line', resolve));
    invoker.stdin.write('{"cmd": "is_connected", "id": 1}\n');
    assert.deepEqual(JSON.parse(await firstReply), { id: 1, ok: false });
    const read = spawnSync('sqlite3', ['-cmd', '.timeout 10000', join(folder, 'attendance.db'),
      "SELECT user_id FROM attendance WHERE user_id = 'display-gone'"], { encoding: 'utf8' });
    invoker.stdin.end();
    assert.equal(await exitOf(invoker, 30), 0);
    assert.equal(read.stdout.trim(), 'display-gone', read.stderr);
  });
});
