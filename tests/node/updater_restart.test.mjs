// The self-updater end to end through the loopback host: a temporary copy of
// the host, given a fake update service and a key made here, installs an
// update (that copy plus a marker, signed here with minisign), seals its
// database and restarts into the new file under the same process id.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { machine, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { reply, startFakeHttpServer } from '../support/fake_http_server.mjs';

const buildDir = resolve(process.env.MT_BUILD_DIR ?? 'build');
const host = join(buildDir, 'tools/shell-host/mt-shell-host');

function run(command, args) {
  const result = spawnSync(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
}

function sha256(path) {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

// The host's standard output, one start line ({"port","token"}) per start;
// waiting for one fails once the output has ended.
function startLines(child) {
  const waiting = [];
  const lines = [];
  let ended = false;
  const reader = createInterface({ input: child.stdout });
  reader.on('line', (line) => {
    const waiter = waiting.shift();
    if (waiter) waiter.resolve(line);
    else lines.push(line);
  });
  reader.on('close', () => {
    ended = true;
    for (const waiter of waiting.splice(0)) waiter.reject(new Error('the host ended'));
  });
  return () => {
    if (lines.length > 0) return Promise.resolve(lines.shift());
    if (ended) return Promise.reject(new Error('the host ended'));
    return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
  };
}

function client(line) {
  const { port, token } = JSON.parse(line);
  return async (name, args = {}) => {
    const response = await fetch(`http://127.0.0.1:${port}/ipc/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-MT-Token': token },
      body: JSON.stringify(args),
    });
    const value = JSON.parse((await response.text()) || 'null');
    if (response.status !== 200) throw new Error(`${name}: ${JSON.stringify(value)}`);
    return value;
  };
}

function statOrNull(path) {
  try {
    return statSync(path);
  } catch {
    return null;
  }
}

test('an installed update replaces the program, which seals and restarts into it', { timeout: 120000 }, async (t) => {
  const root = mkdtempSync(join(tmpdir(), 'mt-update-'));
  const server = await startFakeHttpServer();
  let child = null;
  t.after(async () => {
    if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await server.close();
    rmSync(root, { recursive: true, force: true });
  });

  // The program and the update: a copy of the host, and that copy plus a
  // marker, signed with a key pair made for this test.
  const bin = join(root, 'bin');
  mkdirSync(bin);
  const program = join(bin, 'mt-shell-host');
  run('objcopy', ['--strip-debug', host, program]);
  chmodSync(program, 0o755);
  const artefact = join(root, 'update');
  writeFileSync(artefact, Buffer.concat([readFileSync(program), Buffer.from('\nmorvantatime update marker\n')]));
  run('minisign', ['-G', '-W', '-p', join(root, 'release.pub'), '-s', join(root, 'release.key')]);
  run('minisign', ['-S', '-s', join(root, 'release.key'), '-m', artefact, '-x', `${artefact}.minisig`]);
  const publicKey = readFileSync(join(root, 'release.pub')).toString('base64');
  server.route(
    '/updates/morvantatime',
    reply(
      200,
      JSON.stringify({
        version: '3.1.0',
        notes: 'Restart test',
        pub_date: '2026-12-01T10:00:00Z',
        platforms: {
          [`linux-${machine()}`]: {
            url: `${server.url}/update`,
            signature: readFileSync(`${artefact}.minisig`).toString('base64'),
          },
        },
      }),
    ),
  );
  server.route('/update', reply(200, readFileSync(artefact), 'application/octet-stream'));

  const home = join(root, 'home');
  const dataHome = join(root, 'data');
  mkdirSync(home);
  mkdirSync(dataHome);
  child = spawn(program, ['--update-service', server.url, '--update-public-key', publicKey], {
    env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(root, 'config') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolvePromise) => child.once('exit', (code, signal) => resolvePromise(code ?? signal)));
  const nextLine = startLines(child);

  // First start: a row written through the SQL bridge.
  let call = client(await nextLine());
  const databasePath = await call('get_db_path');
  let db = await call('plugin:sql|load', { db: `sqlite:${databasePath}` });
  await call('plugin:sql|execute', { db, query: 'CREATE TABLE update_probe (note TEXT)', values: [] });
  await call('plugin:sql|execute', {
    db,
    query: 'INSERT INTO update_probe (note) VALUES ($1)',
    values: ['written before the update'],
  });

  const offered = await call('plugin:updater|check', { timeout: 30000 });
  assert.equal(offered.version, '3.1.0');
  assert.equal(offered.download_page, `${server.url}/dl/morvantatime/latest`);
  const sealed = join(dataHome, 'com.morvantatech.morvantatime', 'attendance.db.enc');
  const sealedBefore = statOrNull(sealed);
  assert.equal(await call('plugin:updater|download_and_install', { timeout: 600000, id: 'restart-test' }), null);

  // Second start: sealed on the way out, same process, the row still there.
  call = client(await nextLine());
  const sealedAfter = statOrNull(sealed);
  assert.ok(sealedAfter, 'attendance.db.enc written by the seal');
  assert.ok(
    !sealedBefore || sealedAfter.ino !== sealedBefore.ino || sealedAfter.mtimeMs !== sealedBefore.mtimeMs,
    'attendance.db.enc rewritten since the install began',
  );
  assert.equal(child.exitCode, null);
  db = await call('plugin:sql|load', { db: `sqlite:${databasePath}` });
  assert.deepEqual(await call('plugin:sql|select', { db, query: 'SELECT note FROM update_probe', values: [] }), [
    { note: 'written before the update' },
  ]);
  assert.equal(sha256(program), sha256(artefact));

  // No signal was left pending for the new image: it keeps running until told.
  await new Promise((resolvePromise) => setTimeout(resolvePromise, 1000));
  assert.equal(child.exitCode, null);
  assert.equal(child.signalCode, null);
  child.kill('SIGTERM');
  assert.equal(await exited, 0);
});
