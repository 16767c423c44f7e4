// A published client for these terminals (node-zklib 1.3.0, pinned) reads the
// simulator's users and punches. It speaks TCP without a communication key,
// reads users as 72-byte records and punches as 40-byte records, and takes
// bulk data only when the terminal sends it inline with PREPARE_BUFFER's
// answer, so the fixture uses exactly that setting. If this client reads
// the simulator correctly, the simulator is a fair stand-in for a terminal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync, existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import readline from 'node:readline';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const buildDir = process.env.MT_BUILD_DIR || path.join(root, 'build');
const simulator = path.join(buildDir, 'tools', 'zk-sim', 'zk-sim');
const fixturePath = path.join(root, 'tests', 'fixtures', 'terminal', 'public-client.json');
const ZKLib = createRequire(import.meta.url)('node-zklib');

async function startSimulator() {
  const child = spawn(simulator, ['--fixture', fixturePath, '--address', '127.0.0.1', '--port', '0'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`zk-sim exited with ${code}`)));
  });
  return { child, port: JSON.parse(first).port };
}

function stopSimulator(child) {
  child.stdin.end();
  return new Promise((resolve) => child.once('exit', resolve));
}

test('node-zklib reads the simulator users (72 bytes) and punches (40 bytes), no key', { skip: !existsSync(simulator) && 'zk-sim not built' }, async () => {
  const fixture = JSON.parse(readFileSync(fixturePath, 'utf8'));
  const { child, port } = await startSimulator();
  const zk = new ZKLib('127.0.0.1', port, 5000, 0);
  try {
    await zk.createSocket();
    const users = await zk.getUsers();
    assert.ok(!users.err, String(users.err));
    assert.deepEqual(
      users.data.map((u) => ({ uid: u.uid, userId: u.userId, name: u.name, role: u.role, cardno: u.cardno })),
      fixture.users.map((u) => ({ uid: u.uid, userId: u.user_id, name: u.name, role: u.privilege ?? 0, cardno: u.card ?? 0 })),
    );

    const punches = await zk.getAttendances();
    assert.ok(!punches.err, String(punches.err));
    const pad = (n) => String(n).padStart(2, '0');
    const local = (d) =>
      `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    assert.deepEqual(
      punches.data.map((p) => ({ uid: p.userSn, userId: p.deviceUserId, timestamp: local(p.recordTime) })),
      fixture.punches.map((p) => ({ uid: p.uid, userId: p.user_id, timestamp: p.timestamp })),
    );
  } finally {
    await zk.disconnect().catch(() => {});
    await stopSimulator(child);
  }
});
