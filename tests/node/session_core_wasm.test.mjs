// The pairing module as the interface uses it: instantiated with no imports,
// no WASI layer and no `_initialize`, requests written through sc_alloc,
// answered by sc_compute, every block released with sc_free (which the
// interface calls with the length as an extra argument). Memory views are
// taken afresh after every call because any call may grow the memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const buildDir = process.env.MT_BUILD_DIR ?? path.join(root, 'build');
const modulePath = path.join(buildDir, 'session-core', 'session_core.wasm');
const fixtures = path.join(root, 'tests', 'fixtures', 'session-core');

const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));
const instantiate = () => new WebAssembly.Instance(compiled, {}).exports;
const readFixture = (name) => JSON.parse(fs.readFileSync(path.join(fixtures, name), 'utf8'));

// One request through the module; `null` when it is refused.
function call(module, requestBytes) {
  const request = module.sc_alloc(requestBytes.length) >>> 0;
  new Uint8Array(module.memory.buffer, request, requestBytes.length).set(requestBytes);
  const cell = module.sc_alloc(4) >>> 0;
  try {
    const reply = module.sc_compute(request, requestBytes.length, cell) >>> 0;
    const length = new DataView(module.memory.buffer).getUint32(cell, true);
    if (reply === 0 || length === 0) {
      assert.equal(reply, 0, 'a refused request answers 0');
      assert.equal(length, 0, 'a refused request stores a length of 0');
      return null;
    }
    const text = new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(module.memory.buffer, reply, length));
    module.sc_free(reply, length);
    return JSON.parse(text);
  } finally {
    module.sc_free(request, requestBytes.length);
    module.sc_free(cell, 4);
  }
}

const encode = (value) => new TextEncoder().encode(typeof value === 'string' ? value : JSON.stringify(value));

const goldenCases = fs
  .readdirSync(fixtures)
  .filter((file) => file.endsWith('.request.json'))
  .sort()
  .map((file) => {
    const name = file.slice(0, -'.request.json'.length);
    return { name, request: readFixture(file), reply: readFixture(`${name}.reply.json`) };
  });

test('the module imports nothing and exports its memory and four functions', () => {
  assert.equal(WebAssembly.Module.imports(compiled).length, 0);
  const exports = WebAssembly.Module.exports(compiled)
    .map(({ name, kind }) => `${name}:${kind}`)
    .sort();
  assert.deepEqual(exports, ['memory:memory', 'sc_alloc:function', 'sc_compute:function', 'sc_compute_compact:function', 'sc_free:function']);
});

test('every golden request gets its reply, on one instance whose memory grows', () => {
  assert.ok(goldenCases.length >= 15);
  const module = instantiate();
  const initialBytes = module.memory.buffer.byteLength;
  for (const { name, request, reply } of goldenCases) {
    assert.deepStrictEqual(call(module, encode(request)), reply, name);
  }
  assert.ok(module.memory.buffer.byteLength > initialBytes, 'the memory grew');
  // Blocks were all given back: the same cases again need no more memory.
  const grownBytes = module.memory.buffer.byteLength;
  for (const { name, request, reply } of goldenCases) {
    assert.deepStrictEqual(call(module, encode(request)), reply, name);
  }
  assert.equal(module.memory.buffer.byteLength, grownBytes);
});

test('malformed requests answer 0 without a trap and leave the module usable', () => {
  const module = instantiate();
  const requests = readFixture('malformed-requests.json').map(encode);
  // Bytes that are not UTF-8, which the fixture file cannot hold.
  const head = encode('{"punches":[{"id":1,"user_id":"');
  const tail = encode('","timestamp":"","punch":0}],"rounding_minutes":0,"max_session_hours":11}');
  for (const bad of [[0xff], [0xc0, 0xaf], [0xed, 0xa0, 0x80], [0xf4, 0x90, 0x80, 0x80], [0xe2, 0x82]]) {
    requests.push(Uint8Array.from([...head, ...bad, ...tail]));
  }
  for (const request of requests) {
    assert.equal(call(module, request), null, new TextDecoder().decode(request));
  }
  const { name, request, reply } = goldenCases[0];
  assert.deepStrictEqual(call(module, encode(request)), reply, name);
});

test('addresses outside the memory and impossible sizes are refused, not trapped on', () => {
  const module = instantiate();
  const cell = module.sc_alloc(4) >>> 0;
  const size = () => module.memory.buffer.byteLength;
  assert.equal(module.sc_compute(0, 10, cell), 0);
  assert.equal(module.sc_compute(size() - 4, 64, cell), 0);
  assert.equal(new DataView(module.memory.buffer).getUint32(cell, true), 0);
  assert.equal(module.sc_compute(cell, 4, size() - 2), 0);
  assert.equal(module.sc_compute(cell, 4, 0), 0);
  assert.equal(module.sc_alloc(0xfffffff0) >>> 0, 0);
  module.sc_free(0);
  module.sc_free(cell, 4);
});

test('odd timestamp texts pair normally with any options', () => {
  const module = instantiate();
  const texts = readFixture('odd-timestamps.json');
  const punches = texts.flatMap((text, i) => [
    { id: 2 * i, user_id: '7', timestamp: text, punch: 0 },
    { id: 2 * i + 1, user_id: text, timestamp: text, punch: 1 },
  ]);
  const max = 9223372036854775807n;
  const optionSets = [
    '"rounding_minutes":0,"max_session_hours":11',
    '"rounding_minutes":15,"max_session_hours":11',
    '"rounding_minutes":1,"max_session_hours":11,"business_day_start_minutes":540,"business_day_end_minutes":240,"capture_buffer_minutes":60',
    `"rounding_minutes":${max},"max_session_hours":-${max + 1n},"business_day_start_minutes":-${max + 1n},"business_day_end_minutes":${max},"capture_buffer_minutes":${max},"max_session_minutes":${max}`,
    `"rounding_minutes":-${max + 1n},"max_session_hours":${max},"business_day_start_minutes":${max},"business_day_end_minutes":-${max + 1n},"capture_buffer_minutes":-${max + 1n},"max_session_minutes":-${max + 1n}`,
    '"rounding_minutes":7,"max_session_hours":11,"business_day_start_minutes":0,"business_day_end_minutes":0,"capture_buffer_minutes":720',
  ];
  for (const options of optionSets) {
    const sessions = call(module, encode(`{"punches":${JSON.stringify(punches)},${options}}`));
    assert.ok(Array.isArray(sessions), options);
    const records = sessions.reduce((sum, session) => sum + session.records.length, 0);
    assert.ok(records > 0 && records <= punches.length, options);
    for (const session of sessions) assert.equal(typeof session.check_in, 'string');
  }
});

test('with its memory running out the module answers 0, never traps, and answers in full once there is room', () => {
  const module = instantiate();
  const punches = Array.from({ length: 20_000 }, (_, i) => ({
    id: i + 1,
    user_id: String(i % 40),
    timestamp: `2024-04-${String(1 + Math.floor(i / 1000)).padStart(2, '0')} ${String(6 + ((i * 7) % 14)).padStart(2, '0')}:00:00`,
    punch: i % 2,
  }));
  const bytes = encode({ punches, rounding_minutes: 5, max_session_hours: 11 });
  const expected = call(instantiate(), bytes);
  assert.ok(expected.length > 0);
  const request = module.sc_alloc(bytes.length) >>> 0;
  new Uint8Array(module.memory.buffer, request, bytes.length).set(bytes);
  const cell = module.sc_alloc(4) >>> 0;
  // Every block the memory can still give, largest first, then given back a
  // little at a time: each step of the call meets its limit on the way.
  const held = [];
  for (const size of [2 ** 28, 2 ** 24, 2 ** 20, 2 ** 16]) {
    for (let block = module.sc_alloc(size) >>> 0; block !== 0; block = module.sc_alloc(size) >>> 0) held.push(block);
  }
  let refused = 0;
  let answered = null;
  while (answered === null && held.length > 0) {
    module.sc_free(held.pop());
    const reply = module.sc_compute(request, bytes.length, cell) >>> 0;
    const length = new DataView(module.memory.buffer).getUint32(cell, true);
    if (reply === 0) {
      assert.equal(length, 0);
      refused += 1;
      continue;
    }
    answered = JSON.parse(new TextDecoder().decode(new Uint8Array(module.memory.buffer, reply, length)));
    module.sc_free(reply);
  }
  assert.ok(refused > 0, 'the full memory refused the request first');
  assert.deepStrictEqual(answered, expected);
});

// A compact request (session-core/compact_abi.hpp) of ASCII rows: the header,
// the employee table, each punch's employee and its timestamp's offsets.
function compactRequest(rows, { rounding = 0, hours = 11 } = {}) {
  const users = [...new Set(rows.map((row) => row.user_id))];
  const words = [rows.length, rounding, hours, 0, 0, 0, 0, 0, users.length];
  let offset = 0;
  words.push(0, ...users.map((user) => (offset += user.length)));
  words.push(...rows.map((row) => users.indexOf(row.user_id)));
  words.push(offset, ...rows.map((row) => (offset += row.timestamp.length)));
  const text = encode(users.join('') + rows.map((row) => row.timestamp).join(''));
  const bytes = new Uint8Array(4 * words.length + text.length);
  new Int32Array(bytes.buffer, 0, words.length).set(words);
  bytes.set(text, 4 * words.length);
  return bytes;
}

function callCompact(module, requestBytes) {
  const request = module.sc_alloc(requestBytes.length) >>> 0;
  new Uint8Array(module.memory.buffer, request, requestBytes.length).set(requestBytes);
  const cell = module.sc_alloc(4) >>> 0;
  try {
    const reply = module.sc_compute_compact(request, requestBytes.length, cell) >>> 0;
    const length = new DataView(module.memory.buffer).getUint32(cell, true);
    if (reply === 0 || length === 0) {
      assert.equal(reply, 0);
      assert.equal(length, 0);
      return null;
    }
    const words = Array.from(new Int32Array(module.memory.buffer.slice(reply, reply + length)));
    module.sc_free(reply, length);
    return words;
  } finally {
    module.sc_free(request, requestBytes.length);
    module.sc_free(cell, 4);
  }
}

test('the compact call answers sessions as places of the rows sent, as the JSON call pairs them', () => {
  const module = instantiate();
  const rows = [
    { id: 11, user_id: '7', timestamp: '2024-03-01 17:00:00', punch: 1 },
    { id: 12, user_id: '8', timestamp: '2024-03-01 09:00:00', punch: 0 },
    { id: 13, user_id: '7', timestamp: '2024-03-01 08:00:00', punch: 0 },
  ];
  // Two sessions: 8's open one from 09:00 (row 1), 7's from 08:00 to 17:00 (rows 2 and 0).
  assert.deepStrictEqual(callCompact(module, compactRequest(rows)), [2, 3, 0, 2, 1, 540, -2147483648, 2, 1, 2, 0, -2147483648, 2, 0, 1]);
  const json = call(module, encode({ punches: rows, rounding_minutes: 0, max_session_hours: 11 }));
  assert.deepStrictEqual(
    json.map((session) => [session.records.map((record) => record.id), session.minutes]),
    [[[13, 11], 540], [[12], null]],
  );
});

test('malformed compact requests answer 0 without a trap and leave the module usable', () => {
  const module = instantiate();
  const rows = [
    { user_id: '7', timestamp: '2024-03-01 08:00:00' },
    { user_id: '7', timestamp: '2024-03-01 17:00:00' },
  ];
  const good = compactRequest(rows);
  const words = (bytes) => new Int32Array(bytes.buffer, 0, 16);
  const changed = (change) => {
    const bytes = good.slice();
    change(words(bytes));
    return bytes;
  };
  const bad = [
    new Uint8Array(0),
    good.slice(0, 20),
    good.slice(0, 4 * 14),
    compactRequest(rows, { rounding: 15 }),
    changed((w) => (w[0] = 0x3fffffff)),
    changed((w) => (w[8] = 0x7fffffff)),
    changed((w) => (w[12] = 1)), // the second row's employee beyond the table
    changed((w) => (w[15] = 1000)), // an offset past the texts
    changed((w) => (w[14] = 0)), // offsets falling back
  ];
  for (const request of bad) assert.equal(callCompact(module, request), null);
  assert.deepStrictEqual(callCompact(module, good), [1, 2, 0, 2, 1, 540, -2147483648, 0, 1]);
});
