// The pairing library's WebAssembly build, reached from the interface. The
// module imports nothing; each call writes one JSON request into blocks the
// module hands out and reads one JSON reply back. Any call may grow the module
// memory, so views of it are taken afresh after every call.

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
}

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
