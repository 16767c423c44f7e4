// A start-up that fails before the interface can load shows its text in a
// small native window titled "MorvantaTime" (instead of the program ending
// without a word on screen), and SIGTERM still ends the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb } from './xvfb.mjs';

const program = join(process.env.MT_BUILD_DIR ?? 'build', 'src/app/morvantatime');
const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }).status === 0;
const skip = (!have('Xvfb') && 'Xvfb missing') || (!have('xwininfo') && 'xwininfo missing');


const windowsOn = (display) =>
  spawnSync('xwininfo', ['-root', '-tree', '-display', display], { encoding: 'utf8' }).stdout ?? '';

test('a failed start-up shows its text in a window until SIGTERM', { skip, timeout: 120000 }, async () => {
  const root = mkdtempSync(join(tmpdir(), 'mt-failure-'));
  const { server, display } = await startXvfb('1280x800x24');
  try {
    const home = join(root, 'home');
    mkdirSync(home);
    // The data home is a file: no data folder can be made, so setup fails.
    const dataHome = join(root, 'data');
    writeFileSync(dataHome, 'not a folder');
    const env = { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(root, 'config'),
      XDG_CACHE_HOME: join(root, 'cache'), DISPLAY: display, LANG: 'C', GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1',
      MESA_SHADER_CACHE_DISABLE: 'true' };
    const child = spawn(program, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += chunk));
    const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));

    let shown = false;
    for (let i = 0; i < 600 && !shown && child.exitCode === null; i++) {
      shown = windowsOn(display).includes('"MorvantaTime"');
      if (!shown) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(shown, `no window appeared; the program said: ${errors}`);
    child.kill('SIGTERM');
    const status = await ended;
    assert.notEqual(status, 0);
    assert.match(errors, /Not a directory/);
  } finally {
    server.kill('SIGTERM');
    rmSync(root, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
  }
});
