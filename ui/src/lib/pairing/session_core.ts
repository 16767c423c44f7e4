// The pairing library's WebAssembly build, reached from the interface. The
// module imports nothing; each call writes one request into blocks the module
// hands out and reads one reply back: JSON, or for rows the interface holds
// already the compact form of words and bytes (session-core/compact_abi.hpp),
// which spares building and reading megabytes of text. Any call may grow the
// module memory, so views of it are taken afresh after every call.

import session_core_url from 'virtual:session-core-url';

// Under /assets with a content hash in its name, as the build placed it.
export const sessionCoreModuleUrl: string = session_core_url;

export interface SessionCorePunch {
  id: number;
  user_id: string;
  timestamp: string;
  punch: number;
}

export interface SessionCoreRequest {
  punches: SessionCorePunch[];
  rounding_minutes: number;
  max_session_hours: number;
  business_day_start_minutes?: number;
  business_day_end_minutes?: number;
  capture_buffer_minutes?: number;
  max_session_minutes?: number;
  // Each session's records as their ids alone.
  records_as_ids?: boolean;
}

export interface SessionCoreReplySession<Record = SessionCorePunch> {
  minutes: number | null;
  user_id: string;
  session_date: string;
  records: Record[];
  check_in: string | null;
  check_out: string | null;
  overnight: boolean;
  missing_in: boolean;
  missing_out: boolean;
  needs_admin_review: boolean;
}

export interface SessionCoreExports {
  memory: WebAssembly.Memory;
  sc_alloc: (length: number) => number;
  sc_compute: (request: number, length: number, lengthCell: number) => number;
  sc_free: (address: number, length?: number) => void;
  // Absent from an older module: its callers then take the JSON call.
  sc_compute_compact?: (request: number, length: number, lengthCell: number) => number;
}

// The options of a request, without its punches.
export type SessionCoreOptions = Omit<SessionCoreRequest, 'punches' | 'records_as_ids'>;

// The compact reply: per session five words (first member, member count,
// flags, minutes, business day), then the members as indices of the rows sent.
export interface CompactSessions {
  count: number;
  words: Int32Array;
  members_at: number;
}

export const compact_closed = 1;
export const compact_missing_out = 2;
export const compact_needs_review = 4;
export const compact_session_words = 5;
// The session's date is its check-in's first ten characters.
export const compact_no_business_day = -2147483648;
const compact_header_words = 9;
const i32_min = -2147483648;
const i32_max = 2147483647;

let loaded: SessionCoreExports | null = null;

function as_exports(instance: WebAssembly.Instance): SessionCoreExports | null {
  const e = instance.exports as Record<string, unknown>;
  const usable =
    e.memory instanceof WebAssembly.Memory &&
    typeof e.sc_alloc === 'function' &&
    typeof e.sc_compute === 'function' &&
    typeof e.sc_free === 'function';
  return usable ? (e as unknown as SessionCoreExports) : null;
}

// Loads the module once; a module that cannot be fetched or instantiated
// leaves pairing to the script, without a message. Tests and the shell may
// hand over the bytes or another URL.
export async function load_session_core_module(
  source: ArrayBuffer | Uint8Array | string = sessionCoreModuleUrl,
): Promise<boolean> {
  try {
    let bytes: ArrayBuffer | Uint8Array;
    if (typeof source === 'string') {
      const response = await fetch(source);
      if (!response.ok) return false;
      bytes = await response.arrayBuffer();
    } else {
      bytes = source;
    }
    const { instance } = await WebAssembly.instantiate(bytes as BufferSource, {});
    const exports = as_exports(instance);
    if (exports) loaded = exports;
    return exports !== null;
  } catch {
    return false;
  }
}

export function session_core_loaded(): boolean {
  return loaded !== null;
}

// Tests put a module in place directly (a wrapped or failing one) and take
// it away again; the program only ever loads.
export function use_session_core_exports(exports: SessionCoreExports | null): void {
  loaded = exports;
}

function as_word(value: number | undefined): number | null {
  if (value === undefined) return 0;
  return Number.isInteger(value) && value >= i32_min && value <= i32_max ? value : null;
}

// Rows through the compact call: null when the module lacks it, the request
// does not suit it (rounding, texts beyond ASCII, options that are no 32-bit
// integers) or the module refuses or fails. Null sends the caller to the JSON
// call, which answers every request alike.
export function call_session_core_compact(
  rows: readonly { user_id: unknown; timestamp: unknown }[],
  options: SessionCoreOptions,
): CompactSessions | null {
  const module = loaded;
  const compute = module?.sc_compute_compact;
  if (!module || !compute || options.rounding_minutes !== 0) return null;
  const optional = [
    options.business_day_start_minutes,
    options.business_day_end_minutes,
    options.capture_buffer_minutes,
    options.max_session_minutes,
  ];
  const optional_words = optional.map((value) => as_word(value ?? undefined));
  const hours = as_word(options.max_session_hours);
  if (hours === null || optional_words.includes(null)) return null;
  let present = 0;
  optional.forEach((value, i) => {
    if (value !== undefined && value !== null) present |= 1 << i;
  });

  const count = rows.length;
  const user_index = new Map<string, number>();
  const user_texts: string[] = [];
  const employee_of = new Uint32Array(count);
  const times: string[] = new Array(count);
  for (let i = 0; i < count; i += 1) {
    const { user_id, timestamp } = rows[i];
    if (typeof user_id !== 'string' || typeof timestamp !== 'string') return null;
    let user = user_index.get(user_id);
    if (user === undefined) {
      user = user_texts.length;
      user_index.set(user_id, user);
      user_texts.push(user_id);
    }
    employee_of[i] = user;
    times[i] = timestamp;
  }
  const text = user_texts.join('') + times.join('');
  const users = user_texts.length;
  const words = compact_header_words + (users + 1) + count + (count + 1);
  const length = 4 * words + text.length;

  let request = 0;
  let cell = 0;
  try {
    request = module.sc_alloc(length) >>> 0;
    cell = module.sc_alloc(4) >>> 0;
    if (request === 0 || cell === 0) return null;
    // Every unit one byte: the texts are ASCII, and offsets in characters are offsets in bytes.
    const written = new TextEncoder().encodeInto(text, new Uint8Array(module.memory.buffer, request + 4 * words, text.length));
    if (written.read !== text.length || written.written !== text.length) return null;
    const out = new Int32Array(module.memory.buffer, request, words);
    out.set([count, 0, hours, present, ...(optional_words as number[]), users]);
    let at = compact_header_words;
    let offset = 0;
    out[at++] = 0;
    for (const user of user_texts) out[at++] = offset += user.length;
    out.set(employee_of, at);
    at += count;
    out[at++] = offset;
    for (const time of times) out[at++] = offset += time.length;
    new DataView(module.memory.buffer).setUint32(cell, 0, true);
    const reply = compute(request, length, cell) >>> 0;
    const reply_length = new DataView(module.memory.buffer).getUint32(cell, true);
    if (reply === 0 || reply_length === 0) return null;
    let copy: Int32Array;
    try {
      copy = new Int32Array(module.memory.buffer.slice(reply, reply + reply_length));
    } finally {
      module.sc_free(reply, reply_length);
    }
    const sessions = copy[0];
    return { count: sessions, words: copy, members_at: 2 + compact_session_words * sessions };
  } catch (error) {
    console.error('session-core ABI error:', error);
    return null;
  } finally {
    try {
      if (request !== 0) module.sc_free(request, length);
      if (cell !== 0) module.sc_free(cell, 4);
    } catch (error) {
      console.error('session-core ABI error:', error);
    }
  }
}

// One request through the module: the parsed reply, or null when the module
// is not loaded, refuses the request or fails on the way.
export function call_session_core(request: SessionCoreRequest & { records_as_ids: true }): SessionCoreReplySession<number>[] | null;
export function call_session_core(request: SessionCoreRequest): SessionCoreReplySession[] | null;
export function call_session_core(request: SessionCoreRequest): SessionCoreReplySession<SessionCorePunch | number>[] | null {
  const module = loaded;
  if (!module) return null;
  const text = JSON.stringify(request);
  const bytes = new TextEncoder().encode(text);
  let requestBlock = 0;
  let lengthCell = 0;
  try {
    requestBlock = module.sc_alloc(bytes.length) >>> 0;
    new Uint8Array(module.memory.buffer, requestBlock, bytes.length).set(bytes);
    lengthCell = module.sc_alloc(4) >>> 0;
    new DataView(module.memory.buffer).setUint32(lengthCell, 0, true);
    const reply = module.sc_compute(requestBlock, bytes.length, lengthCell) >>> 0;
    const length = new DataView(module.memory.buffer).getUint32(lengthCell, true);
    if (reply === 0 || length === 0) return null;
    let replyText: string;
    try {
      replyText = new TextDecoder('utf-8', { fatal: true }).decode(
        new Uint8Array(module.memory.buffer, reply, length),
      );
    } finally {
      module.sc_free(reply, length);
    }
    return JSON.parse(replyText) as SessionCoreReplySession<SessionCorePunch | number>[];
  } catch (error) {
    console.error('session-core ABI error:', error, '\nREQUEST:', text);
    return null;
  } finally {
    // Freeing after a trap may trap again; the block is lost with the failed
    // call either way, and the console line above already tells why.
    try {
      if (requestBlock !== 0) module.sc_free(requestBlock, bytes.length);
      if (lengthCell !== 0) module.sc_free(lengthCell, 4);
    } catch (error) {
      console.error('session-core ABI error:', error, '\nREQUEST:', text);
    }
  }
}
