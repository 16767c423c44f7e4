// A published client for these terminals (node-zklib 1.3.0, pinned) reads the
// simulator's users and punches. It speaks TCP without a communication key,
// reads users as 72-byte records and punches as 40-byte records, and takes
// bulk data either inline with PREPARE_BUFFER's answer or in chunks answered
// in the three-packet form (PREPARE_DATA, DATA, ACK_OK). If this client reads
// the simulator correctly, the simulator is a fair stand-in for a terminal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { readFileSync, existsSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import readline from 'node:readline';
import { onePacketPerRead } from './one_packet_per_read.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const buildDir = process.env.MT_BUILD_DIR || path.join(root, 'build');
const simulator = path.join(buildDir, 'tools', 'zk-sim', 'zk-sim');
const fixturePath = path.join(root, 'tests', 'fixtures', 'terminal', 'public-client.json');
const ZKLib = createRequire(import.meta.url)('node-zklib');

async function startSimulator(fixture = fixturePath) {
  const child = spawn(simulator, ['--fixture', fixture, '--address', '127.0.0.1', '--port', '0'], {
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

test('node-zklib reads 10 000 punches in chunks of the three-packet form', { skip: !existsSync(simulator) && 'zk-sim not built' }, async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'zk-three-packet-'));
  const users = [
    { uid: 1, user_id: '1001', name: 'Amal Hassan' },
    { uid: 2, user_id: '1002', name: 'Omar Said' },
    { uid: 3, user_id: '77', name: 'Mona' },
  ];
  const fixture = path.join(folder, 'fixture.json');
  writeFileSync(fixture, JSON.stringify({
    bulk: 'three_packet', user_width: 72, punch_width: 40, session_id: 4660, users,
    generate_punches: { count: 10000, start: '2024-01-01 08:00:00', step_seconds: 61 },
  }));
  const { child, port } = await startSimulator(fixture);
  const zk = new ZKLib('127.0.0.1', port, 5000, 0);
  try {
    await zk.createSocket();
    onePacketPerRead(zk.zklibTcp.socket);
    const read = await zk.getUsers();
    assert.ok(!read.err, String(read.err));
    assert.deepEqual(read.data.map((u) => ({ uid: u.uid, user_id: u.userId, name: u.name })), users);

    const punches = await zk.getAttendances();
    assert.ok(!punches.err, String(punches.err));
    assert.equal(punches.data.length, 10000);
    const pad = (n) => String(n).padStart(2, '0');
    const local = (d) =>
      `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    const utc = (ms) => {
      const d = new Date(ms);
      return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
    };
    const start = Date.UTC(2024, 0, 1, 8, 0, 0);
    assert.deepEqual(
      punches.data.map((p) => ({ uid: p.userSn, userId: p.deviceUserId, timestamp: local(p.recordTime) })),
      Array.from({ length: 10000 }, (_, i) => ({
        uid: users[i % 3].uid, userId: users[i % 3].user_id, timestamp: utc(start + i * 61000),
      })),
    );
  } finally {
    await zk.disconnect().catch(() => {});
    await stopSimulator(child);
    rmSync(folder, { recursive: true, force: true });
  }
});
