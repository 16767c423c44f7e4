// scripts/install-deps.sh against stand-ins for dpkg-query, apt-get and npm on
// the PATH: a download step that fails is tried again, and after the last try
// the set-up stops and names the step. Nothing here reaches a network.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const script = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'install-deps.sh');

// A checkout with only the script and a lock file in ui/ (so `npm ci` runs
// there), and a bin/ of stand-ins. `failures` says how many times each
// stand-in fails before it succeeds; every call is written to calls.log.
function world({ aptUpdate = 0, aptInstall = 0, npm = 0 }) {
  const root = mkdtempSync(join(tmpdir(), 'install-deps-'));
  mkdirSync(join(root, 'scripts'));
  copyFileSync(script, join(root, 'scripts', 'install-deps.sh'));
  mkdirSync(join(root, 'ui'));
  writeFileSync(join(root, 'ui', 'package-lock.json'), '{}');
  const bin = join(root, 'bin');
  mkdirSync(bin);
  const log = join(root, 'calls.log');
  const standIn = (name, body) => {
    writeFileSync(join(bin, name), `#!/bin/sh\n${body}\n`);
    chmodSync(join(bin, name), 0o755);
  };
  // Fails the first `times` calls of one step, counted in a file of its own.
  const failing = (step, times, message) =>
    `echo ${step} >> '${log}'\n` +
    `n=$(cat '${root}/'${step}.count 2>/dev/null || echo 0); echo $((n + 1)) > '${root}/'${step}.count\n` +
    `if [ "$n" -lt ${times} ]; then echo '${message}' >&2; exit 1; fi`;
  // Every package reads as missing, so the Debian step runs.
  standIn('dpkg-query', 'exit 1');
  standIn('sudo', 'exec "$@"');
  standIn(
    'apt-get',
    `case "$1" in update) step=apt-update times=${aptUpdate} ;; *) step=apt-install times=${aptInstall} ;; esac\n` +
      failing('$step', '$times', 'E: Connection reset by peer'),
  );
  standIn('npm', `${failing('npm-ci', npm, 'npm ERR! code ECONNRESET')}\nmkdir -p node_modules && cp package-lock.json node_modules/.package-lock.json`);
  return { root, bin, log };
}

function run({ root, bin, log }) {
  const result = spawnSync('bash', [join(root, 'scripts', 'install-deps.sh')], {
    encoding: 'utf8',
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, INSTALL_DEPS_RETRY_PAUSE: '0' },
  });
  let calls = [];
  try {
    calls = readFileSync(log, 'utf8').trim().split('\n').filter(Boolean);
  } catch {}
  rmSync(root, { recursive: true, force: true });
  return { status: result.status, stderr: result.stderr, calls };
}

const count = (calls, step) => calls.filter((call) => call === step).length;

for (const { name, failures, status, calls, message } of [
  {
    name: 'a reset during apt-get update is tried again and the set-up goes on',
    failures: { aptUpdate: 2 },
    status: 0,
    calls: { 'apt-update': 3, 'apt-install': 1, 'npm-ci': 1 },
  },
  {
    name: 'npm ci failing once (a reset connection) passes on the second try',
    failures: { npm: 1 },
    status: 0,
    calls: { 'apt-update': 1, 'apt-install': 1, 'npm-ci': 2 },
  },
  {
    name: 'apt-get install failing every time stops after the last try and names the step',
    failures: { aptInstall: 99 },
    status: 1,
    calls: { 'apt-update': 1, 'apt-install': 3, 'npm-ci': 0 },
    message: /install-deps: apt-get install failed after 3 tries/,
  },
  {
    name: 'npm ci failing every time stops after the last try and names the folder',
    failures: { npm: 99 },
    status: 1,
    calls: { 'apt-update': 1, 'apt-install': 1, 'npm-ci': 3 },
    message: /install-deps: npm ci in ui failed after 3 tries/,
  },
]) {
  test(name, () => {
    const result = run(world(failures));
    assert.equal(result.status, status, result.stderr);
    for (const [step, times] of Object.entries(calls)) assert.equal(count(result.calls, step), times, `${step} in ${result.calls}`);
    if (message) assert.match(result.stderr, message);
  });
}
