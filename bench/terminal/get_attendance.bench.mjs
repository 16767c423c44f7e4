// A terminal's punches read warm, as the program reads them on a held
// connection: `get_attendance` through the loopback host (the window's bridge
// behind HTTP, as the page calls it) and through mt-invoke (a request line on
// its standard input), each timed to the reply's last byte and to the parsed
// reply. Beside them, in the same run and on the same simulator: the bare read
// (the same exchanges and decoding with no reply, bench/terminal's
// terminal_bare_read) and node-zklib's getAttendances (the version tests/node
// pins, with the one-packet-per-read wrapper its test uses,
// tests/node/one_packet_per_read.mjs). One terminal simulator per size,
// 50 users, punches of 40 bytes sent in the three-packet form. Every read is
// checked for the whole count and the right last punch. The four readers take
// turns within a round, each round starting with the next one; a fixed
// warm-up is not counted. Prints medians with min–max and the median of the
// per-round ratios; asserts nothing.
//
//   MT_BUILD_DIR=build node bench/terminal/get_attendance.bench.mjs
//   MT_BENCH_ROUNDS=20 (the default, counted), MT_BENCH_WARMUP=5,
//   MT_BENCH_PUNCHES=10000,100000 (a subset)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startHost } from '../../ui/e2e/fixture.mjs';
import { onePacketPerRead } from '../../tests/node/one_packet_per_read.mjs';
import { answer } from '../support/host_calls.mjs';

const root = resolve(fileURLToPath(import.meta.url), '../../..');
const buildDir = resolve(process.env.MT_BUILD_DIR ?? join(root, 'build'));
const ZKLib = createRequire(join(root, 'tests/node/package.json'))('node-zklib');

const ROUNDS = Number(process.env.MT_BENCH_ROUNDS ?? 20);
const WARMUP = Number(process.env.MT_BENCH_WARMUP ?? 5);
const SIZES = (process.env.MT_BENCH_PUNCHES ?? '10000,100000').split(',').map(Number);
const USERS = 50;
const START = '2024-01-01 08:00:00';
const STEP_SECONDS = 61;
const SERIAL = 'BENCH-READ';

const users = Array.from({ length: USERS }, (_, n) => ({
  uid: n + 1,
  user_id: String(1001 + n),
  name: `Worker ${n + 1}`,
  privilege: 0,
  password: '',
  group_id: '1',
  card: 0,
}));

// Terminals pack a local date-time counting every month as 31 days; the
// simulator steps its punches in that count, so a log running past a short
// month's end holds days that are not in it. The program reads such a day as
// the month's last; node-zklib hands it to Date, which rolls it into the next
// month.
const pack = (year, month, day, hour, minute, second) =>
  (((year - 2000) * 12 + month - 1) * 31 + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
function unpack(time) {
  const second = time % 60;
  const minute = Math.floor(time / 60) % 60;
  const hour = Math.floor(time / 3600) % 24;
  const day = (Math.floor(time / 86400) % 31) + 1;
  const month = (Math.floor(time / 2678400) % 12) + 1;
  const year = Math.floor(time / 32140800) + 2000;
  return { year, month, day, hour, minute, second };
}
const pad = (n) => String(n).padStart(2, '0');
const text = ({ year, month, day, hour, minute, second }) =>
  `${year}-${pad(month)}-${pad(day)} ${pad(hour)}:${pad(minute)}:${pad(second)}`;
const daysIn = (year, month) => new Date(Date.UTC(year, month, 0)).getUTCDate();
const local = (d) =>
  text({ year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate(), hour: d.getHours(), minute: d.getMinutes(), second: d.getSeconds() });

// The last punch the simulator generates (the users in turn, one every
// STEP_SECONDS from START), as the program and as node-zklib read its time.
function lastPunch(count, reader) {
  const [date, time] = START.split(' ');
  const [year, month, day] = date.split('-').map(Number);
  const [hour, minute, second] = time.split(':').map(Number);
  const at = unpack(pack(year, month, day, hour, minute, second) + (count - 1) * STEP_SECONDS);
  const timestamp =
    reader === 'node-zklib'
      ? local(new Date(at.year, at.month - 1, at.day, at.hour, at.minute, at.second))
      : text({ ...at, day: Math.min(at.day, daysIn(at.year, at.month)) });
  return { timestamp, user_id: users[(count - 1) % USERS].user_id };
}

function check(reader, count, records, last) {
  const expected = lastPunch(count, reader);
  if (records !== count || last.timestamp !== expected.timestamp || last.user_id !== expected.user_id) {
    throw new Error(`${reader} read ${records} punches ending ${JSON.stringify(last)}, not ${count} ending ${JSON.stringify(expected)}`);
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const spread = (values) => `${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)}`;

// A child whose standard output is read line by line: each request written
// resolves with the next line, as bytes, and the time its last byte came.
function lineChild(program, args, options) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'], ...options });
  let chunks = [];
  const waiting = [];
  child.stdout.on('data', (chunk) => {
    let at = chunk.indexOf(10);
    while (at >= 0) {
      chunks.push(chunk.subarray(0, at));
      const line = Buffer.concat(chunks);
      chunks = [];
      waiting.shift()?.({ line, arrived: performance.now() });
      chunk = chunk.subarray(at + 1);
      at = chunk.indexOf(10);
    }
    if (chunk.length > 0) chunks.push(chunk);
  });
  const next = () => new Promise((resolvePromise) => waiting.push(resolvePromise));
  return {
    child,
    next,
    request(text) {
      const line = next();
      child.stdin.write(`${text}\n`);
      return line;
    },
    async end() {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolvePromise) => child.once('exit', resolvePromise));
      child.stdin.end();
      await ended;
    },
  };
}

async function startSimulator(folder, count) {
  const fixture = join(folder, `fixture-${count}.json`);
  writeFileSync(
    fixture,
    JSON.stringify({
      key: 0,
      session_id: 4660,
      bulk: 'three_packet',
      user_width: 72,
      punch_width: 40,
      options: { '~SerialNumber': SERIAL, '~Platform': 'ZMM220_TFT', '~DeviceName': 'Bench', MAC: '00:17:61:00:00:01' },
      users,
      generate_punches: { count, start: START, step_seconds: STEP_SECONDS },
    }),
  );
  const simulator = lineChild(join(buildDir, 'tools/zk-sim/zk-sim'), ['--fixture', fixture, '--address', '127.0.0.1', '--port', '0']);
  const { port } = JSON.parse((await simulator.next()).line);
  return { ...simulator, port };
}

// Each reader: open() once, read() per round giving { ms } or
// { last_byte_ms, parsed_ms }, close() at the end.
function windowReader(port) {
  let host;
  return {
    name: 'window (loopback host)',
    async open() {
      host = await startHost();
      const connected = await answer(host, 'connect_device', { ip: '127.0.0.1', port, password: 0 });
      if (!connected.ok) throw new Error(`connect_device: ${JSON.stringify(connected.value)}`);
    },
    async read(count) {
      const started = performance.now();
      const response = await fetch(`${host.origin}/ipc/get_attendance`, {
        method: 'POST',
        headers: { 'X-MT-Token': host.token, 'Content-Type': 'application/json' },
        body: '{}',
      });
      const text = await response.text();
      const last_byte = performance.now();
      const punches = JSON.parse(text);
      const parsed = performance.now();
      if (response.status !== 200) throw new Error(`get_attendance: ${text.slice(0, 200)}`);
      check('the window', count, punches.length, punches.at(-1));
      return { last_byte_ms: last_byte - started, parsed_ms: parsed - started };
    },
    close: () => host?.stop(),
  };
}

function invokeReader(port) {
  let program;
  let folder;
  let id = 0;
  return {
    name: 'mt-invoke',
    async open() {
      folder = mkdtempSync(join(tmpdir(), 'mt-bench-invoke-'));
      program = lineChild(join(buildDir, 'tools/mt-invoke/mt-invoke'), [], {
        env: { PATH: process.env.PATH, HOME: folder, XDG_DATA_HOME: join(folder, 'data'), MORVANTA_API_URL: 'http://127.0.0.1:9' },
      });
      const connected = JSON.parse((await program.request(JSON.stringify({ cmd: 'connect_device', args: { ip: '127.0.0.1', port, password: 0 }, id: ++id }))).line);
      if (!('ok' in connected)) throw new Error(`connect_device: ${JSON.stringify(connected)}`);
    },
    async read(count) {
      const started = performance.now();
      const { line, arrived } = await program.request(JSON.stringify({ cmd: 'get_attendance', id: ++id }));
      const reply = JSON.parse(line.toString('utf8'));
      const parsed = performance.now();
      if (!('ok' in reply)) throw new Error(`get_attendance: ${JSON.stringify(reply).slice(0, 200)}`);
      check('mt-invoke', count, reply.ok.length, reply.ok.at(-1));
      return { last_byte_ms: arrived - started, parsed_ms: parsed - started };
    },
    async close() {
      await program?.end();
      if (folder) rmSync(folder, { recursive: true, force: true });
    },
  };
}

function bareReader(port) {
  let helper;
  return {
    name: 'bare read',
    async open() {
      helper = lineChild(join(buildDir, 'bench/terminal/terminal_bare_read'), [String(port)]);
      JSON.parse((await helper.next()).line);
    },
    async read(count) {
      const started = performance.now();
      const { line, arrived } = await helper.request('read');
      const reply = JSON.parse(line.toString('utf8'));
      if (reply.error) throw new Error('the bare read failed');
      check('the bare read', count, reply.records, reply.last);
      return { ms: arrived - started };
    },
    close: () => helper?.end(),
  };
}

// node-zklib says "ok tcp" on every connect.
async function quietly(work) {
  const log = console.log;
  console.log = () => {};
  try {
    return await work();
  } finally {
    console.log = log;
  }
}

// node-zklib leaves a data listener on its socket after every read, so on a
// held connection each read pays for all the ones before it: each round
// connects anew, and only getAttendances is timed.
function zklibReader(port) {
  return {
    name: 'node-zklib',
    async open() {},
    async read(count) {
      const zk = new ZKLib('127.0.0.1', port, 20000, 0);
      await quietly(() => zk.createSocket());
      onePacketPerRead(zk.zklibTcp.socket);
      try {
        const started = performance.now();
        const punches = await zk.getAttendances();
        const ms = performance.now() - started;
        if (punches.err) throw new Error(`node-zklib: ${punches.err}`);
        const last = punches.data.at(-1);
        check('node-zklib', count, punches.data.length, { timestamp: local(last.recordTime), user_id: last.deviceUserId });
        return { ms };
      } finally {
        await zk.disconnect().catch(() => {});
      }
    },
    async close() {},
  };
}

async function measure(count, folder) {
  const simulator = await startSimulator(folder, count);
  const readers = [windowReader, invokeReader, bareReader, zklibReader].map((make) => make(simulator.port));
  const times = new Map(readers.map((reader) => [reader.name, []]));
  try {
    for (const reader of readers) await reader.open();
    for (let round = 0; round < WARMUP + ROUNDS; round++) {
      for (let turn = 0; turn < readers.length; turn++) {
        const reader = readers[(round + turn) % readers.length];
        const time = await reader.read(count);
        if (round >= WARMUP) times.get(reader.name).push(time);
      }
    }
  } finally {
    for (const reader of readers) await reader.close();
    await simulator.end();
  }
  const series = (name, field) => times.get(name).map((time) => time[field]);
  const line = (label, values) => console.log(`  ${label.padEnd(42)} median ${median(values).toFixed(1).padStart(7)} ms  (${spread(values)})`);
  const ratio = (label, ours, theirs) => {
    const ratios = ours.map((value, round) => value / theirs[round]);
    const range = `${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)}`;
    console.log(`  ${label.padEnd(42)} median ${median(ratios).toFixed(2).padStart(7)}×  (per round ${range})`);
  };
  console.log(`${count} punches, ${USERS} users, 40-byte records in the three-packet form; ${ROUNDS} rounds after ${WARMUP} not counted`);
  line('window: to the last byte', series('window (loopback host)', 'last_byte_ms'));
  line('window: to the parsed reply', series('window (loopback host)', 'parsed_ms'));
  line('mt-invoke: to the last byte', series('mt-invoke', 'last_byte_ms'));
  line('mt-invoke: to the parsed reply', series('mt-invoke', 'parsed_ms'));
  line('bare read (no reply)', series('bare read', 'ms'));
  line('node-zklib getAttendances', series('node-zklib', 'ms'));
  ratio('mt-invoke parsed / node-zklib', series('mt-invoke', 'parsed_ms'), series('node-zklib', 'ms'));
  ratio('window parsed / node-zklib', series('window (loopback host)', 'parsed_ms'), series('node-zklib', 'ms'));
  ratio('mt-invoke last byte / bare read', series('mt-invoke', 'last_byte_ms'), series('bare read', 'ms'));
  ratio('window last byte / bare read', series('window (loopback host)', 'last_byte_ms'), series('bare read', 'ms'));
}

const folder = mkdtempSync(join(tmpdir(), 'mt-bench-attendance-'));
try {
  console.log(`load average at the start: ${loadavg().map((load) => load.toFixed(2)).join(' ')}`);
  for (const count of SIZES) await measure(count, folder);
  console.log(`load average at the end: ${loadavg().map((load) => load.toFixed(2)).join(' ')}`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
