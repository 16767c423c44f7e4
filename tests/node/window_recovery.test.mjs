// The native window when the process that runs its page ends: killed from
// outside, the page's process is replaced and the interface loads again,
// says so in its language and answers through the bridge; ended again within
// the minute, the window gives up and shows a plain message in both
// languages instead of loading in a loop, and still closes through the seal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { exitOf, waitForFile, withWindowEnvironment } from './window_environment.mjs';

const program = join(process.env.MT_BUILD_DIR ?? 'build', 'tests/shell/morvantatime-probe');
const artifacts = fileURLToPath(new URL('../../ui/e2e-artifacts/', import.meta.url));
const dictionary = (language) =>
  JSON.parse(readFileSync(fileURLToPath(new URL(`../../locales/${language}.json`, import.meta.url)), 'utf8'));
const haveXvfb = spawnSync('sh', ['-c', 'command -v Xvfb'], { stdio: 'ignore' }).status === 0;

function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  } catch {
    return null;  // ended meanwhile
  }
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return '';
  }
}

// The WebKit page processes below `root`, at any depth (the sandbox puts its
// own process between them and the program).
function pageProcessesOf(root) {
  const pids = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number);
  const below = (pid) => {
    for (let at = pid, steps = 0; at > 1 && steps < 10; at = parentOf(at), steps++) {
      if (at === root) return true;
    }
    return false;
  };
  return pids.filter((pid) => pid !== root && commandOf(pid).endsWith('/WebKitWebProcess') && below(pid));
}

async function killPageProcess(child, killedBefore) {
  let found = [];
  for (let i = 0; i < 300 && found.length === 0; i++) {
    found = pageProcessesOf(child.pid).filter((pid) => !killedBefore.includes(pid));
    if (found.length === 0) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.ok(found.length > 0, 'no page process of the program was found');
  for (const pid of found) process.kill(pid, 'SIGKILL');
  return found;
}

const logOf = (env) =>
  readFileSync(join(env.XDG_DATA_HOME, 'com.morvantatech.morvantatime', 'logs', 'morvantatime.log'), 'utf8');

for (const [language, LANG] of [
  ['en', 'C'],
  ['ar', 'ar_EG.UTF-8'],
]) {
  test(`a killed page loads again with a notice, and a second end within the minute shows the message (${language})`,
    { skip: !haveXvfb && 'Xvfb missing', timeout: 240000 }, async () => {
      await withWindowEnvironment(
        async (root, env) => {
          const probe = join(root, 'probe.json');
          const child = spawn(program, [], { env: { ...env, MT_SHELL_PROBE: probe }, stdio: ['ignore', 'ignore', 'pipe'] });
          let errors = '';
          child.stderr.on('data', (chunk) => (errors += chunk));
          try {
            await waitForFile(probe, child, 60);
            const killed = await killPageProcess(child, []);

            await waitForFile(`${probe}.reload-1.json`, child, 60);
            const { page } = JSON.parse(readFileSync(`${probe}.reload-1.json`, 'utf8'));
            assert.match(logOf(env), /\[WARN\]\[app_lib\] the web content process crashed; reloading the interface\n/);
            assert.equal(page.href, 'app://localhost/index.html', 'the flag stayed in the address');
            assert.equal(page.workspace, true);
            assert.equal(page.dir, language === 'ar' ? 'rtl' : 'ltr');
            assert.deepEqual(page.toasts, [{ type: 'warning', text: dictionary(language)['app.window_stopped.reloaded'] }]);
            // The new page is answered through the bridge, under the same policy.
            assert.equal(page.dbPath, join(env.XDG_DATA_HOME, 'com.morvantatech.morvantatime', 'attendance.db'));
            assert.deepEqual(page.violations, []);
            mkdirSync(artifacts, { recursive: true });
            copyFileSync(`${probe}.reload-1.png`, join(artifacts, `window-reloaded-${language}.png`));

            // The new page process ends too, well within the minute.
            await killPageProcess(child, killed);
            await waitForFile(`${probe}.message.json`, child, 60);
            const message = JSON.parse(readFileSync(`${probe}.message.json`, 'utf8'));
            assert.match(logOf(env),
              /\[ERROR\]\[app_lib\] the web content process crashed again within a minute; not reloading, the window shows a message\n/);
            const order = language === 'ar' ? ['ar', 'en'] : ['en', 'ar'];
            assert.deepEqual(message.page.texts,
              order.map((shown) => ({ text: dictionary(shown)['app.window_stopped.again'], rtl: shown === 'ar' })));
            assert.equal(message.title, 'MorvantaTime');
            assert.equal(existsSync(`${probe}.reload-2.json`), false, 'the page was loaded once more');
            copyFileSync(`${probe}.message.png`, join(artifacts, `window-stopped-${language}.png`));
          } catch (error) {
            child.kill('SIGKILL');
            throw new Error(`${error.message}\n${errors}`);
          }
          child.kill('SIGTERM');
          assert.equal(await exitOf(child, 20), 0, errors);
          const folder = join(env.XDG_DATA_HOME, 'com.morvantatech.morvantatime');
          assert.ok(existsSync(join(folder, 'attendance.db.enc')), 'the database was not sealed');
          assert.equal(existsSync(join(folder, 'attendance.db')), false);
        },
        { LANG },
      );
    });
}
