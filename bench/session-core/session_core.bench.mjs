// Pairing throughput of the WebAssembly module under Node, on the same
// 1,000,000 punches as session_core_bench (500 employees over two years; the
// generator below mirrors the C++ one). Reports punches per second for
// sc_compute alone and for the whole call as the interface makes it
// (serialise, copy in, compute, decode, parse), and sets them beside the
// native JSON entry run on the very same request in the same run (by
// session_core_bench --request-file); and the module's memory against the
// request's length.
//
//   MT_BUILD_DIR=build node bench/session-core/session_core.bench.mjs
// MT_SESSION_CORE_WASM and MT_SESSION_CORE_NATIVE point at another module or
// native benchmark (an older build, for a before-and-after figure).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const buildDir = process.env.MT_BUILD_DIR ?? path.join(root, 'build');
const modulePath = process.env.MT_SESSION_CORE_WASM ?? path.join(buildDir, 'session-core', 'session_core.wasm');
const nativePath =
  process.env.MT_SESSION_CORE_NATIVE ?? path.join(buildDir, 'bench', 'session-core', 'session_core_bench');

const EMPLOYEES = 500;
const DAYS = 730;
const EMPLOYEE_DAYS = EMPLOYEES * DAYS;
const PUNCHES = 1_000_000;
const EXTRA_PUNCHES = PUNCHES - 2 * EMPLOYEE_DAYS;
const ROUNDS = 5;

const timestamp = (seconds) => new Date(seconds * 1000).toISOString().slice(0, 19).replace('T', ' ');

function generatePunches() {
  const punches = [];
  const firstDay = Date.UTC(2023, 0, 1) / 1000 / 86400;
  let id = 0;
  for (let i = 0; i < EMPLOYEE_DAYS; i++) {
    const day = Math.floor(i / EMPLOYEES);
    const employee = i % EMPLOYEES;
    const evening = employee % 5 === 0;
    const start = (firstDay + day) * 86400 + (evening ? 18 * 3600 : 8 * 3600) + (((i * 7919) % 21) - 10) * 60;
    const end = start + (evening ? 8 * 3600 : 8 * 3600 + 1800) + (((i * 104729) % 31) - 15) * 60;
    const user = String(1000 + employee);
    const add = (at, kind) => punches.push({ id: ++id, user_id: user, timestamp: timestamp(at), punch: kind });
    add(start, 0);
    if (Math.floor(((i + 1) * EXTRA_PUNCHES) / EMPLOYEE_DAYS) !== Math.floor((i * EXTRA_PUNCHES) / EMPLOYEE_DAYS)) {
      add(i % 2 === 0 ? start + 40 : start + 4 * 3600, 2);
    }
    add(end, 1);
  }
  return punches;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const punches = generatePunches();
if (punches.length !== PUNCHES) throw new Error(`generated ${punches.length} punches`);
const module = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(modulePath)), {}).exports;

const computeTimes = [];
const wholeTimes = [];
let sessions = 0;
for (let round = 0; round < ROUNDS; round++) {
  const started = performance.now();
  const bytes = new TextEncoder().encode(JSON.stringify({ punches, rounding_minutes: 0, max_session_hours: 11 }));
  const request = module.sc_alloc(bytes.length) >>> 0;
  new Uint8Array(module.memory.buffer, request, bytes.length).set(bytes);
  const cell = module.sc_alloc(4) >>> 0;
  const computeStarted = performance.now();
  const reply = module.sc_compute(request, bytes.length, cell) >>> 0;
  computeTimes.push(performance.now() - computeStarted);
  const length = new DataView(module.memory.buffer).getUint32(cell, true);
  if (reply === 0 || length === 0) throw new Error('the module refused the request');
  const text = new TextDecoder().decode(new Uint8Array(module.memory.buffer, reply, length));
  module.sc_free(reply, length);
  module.sc_free(request, bytes.length);
  module.sc_free(cell, 4);
  sessions = JSON.parse(text).length;
  wholeTimes.push(performance.now() - started);
}

// The native entry on the same request bytes, in a process of its own.
const requestBytes = new TextEncoder().encode(JSON.stringify({ punches, rounding_minutes: 0, max_session_hours: 11 }));
const requestFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'session-core-bench-')), 'request.json');
fs.writeFileSync(requestFile, requestBytes);
const native = spawnSync(nativePath, ['--request-file', requestFile, String(ROUNDS)], { encoding: 'utf8' });
fs.rmSync(path.dirname(requestFile), { recursive: true, force: true });
if (native.status !== 0) throw new Error(`the native benchmark failed: ${native.stderr}`);
const nativeMs = JSON.parse(native.stdout).median_ms;

const perSecond = (ms) => Math.round((PUNCHES / ms) * 1000).toLocaleString('en-US');
const mib = (bytes) => (bytes / 2 ** 20).toFixed(0);
const memoryBytes = module.memory.buffer.byteLength;
console.log(`session-core wasm: ${PUNCHES.toLocaleString('en-US')} punches -> ${sessions.toLocaleString('en-US')} sessions, median of ${ROUNDS}`);
console.log(`  sc_compute      ${median(computeTimes).toFixed(0).padStart(6)} ms  ${perSecond(median(computeTimes))} punches/s`);
console.log(`  native entry    ${nativeMs.toFixed(0).padStart(6)} ms  ${perSecond(nativeMs)} punches/s (same request)`);
console.log(`  whole call      ${median(wholeTimes).toFixed(0).padStart(6)} ms  ${perSecond(median(wholeTimes))} punches/s`);
console.log(`  module / native speed: ${((100 * nativeMs) / median(computeTimes)).toFixed(0)} %`);
console.log(
  `  module memory   ${mib(memoryBytes)} MiB for a ${mib(requestBytes.length)} MiB request: ${(memoryBytes / requestBytes.length).toFixed(2)}x its length`,
);
