// The desktop program's surroundings for a window test: a virtual X server,
// temporary home and data folders, and the maker's service as a fake (the
// version check runs at every start).
import { existsSync, mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb } from './xvfb.mjs';
import { reply, startFakeHttpServer } from '../support/fake_http_server.mjs';

export async function waitForFile(path, child, seconds) {
  for (let i = 0; i < seconds * 10; i++) {
    if (existsSync(path)) return;
    if (child.exitCode !== null) throw new Error(`program ended early (${child.exitCode})`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no ${path} after ${seconds} s`);
}

export function exitOf(child, seconds) {
  return new Promise((resolve, reject) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => reject(new Error('program did not end')), seconds * 1000);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve(code ?? signal);
    });
  });
}

export async function withWindowEnvironment(body, extra = {}) {
  const root = mkdtempSync(join(tmpdir(), 'mt-window-'));
  const { server, display } = await startXvfb();
  // The version check runs at every start: the maker's service is a fake here.
  const service = await startFakeHttpServer();
  service.route('/api/config/check?product=morvantatime&version=v3.0.0', reply(200, JSON.stringify({ blocked: false })));
  const env = {
    PATH: process.env.PATH,
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    DISPLAY: display,
    LANG: 'C',
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    // The web view's helper processes outlive the program by a moment; with no
    // shader cache they have nothing left to write into the folder that goes.
    MESA_SHADER_CACHE_DISABLE: 'true',
    ...extra,
    MORVANTA_API_URL: service.url,
  };
  mkdirSync(env.HOME);
  try {
    await body(root, env, { service, server });
  } finally {
    server.kill('SIGTERM');
    await service.close();
    // Helper processes can still be ending while the folder goes.
    rmSync(root, { recursive: true, force: true, maxRetries: 50, retryDelay: 100 });
  }
}
