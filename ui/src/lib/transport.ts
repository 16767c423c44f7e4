// The one way the interface reaches the program: `invoke` posts a command's
// arguments to /ipc/<name> on our own origin and resolves with its result, or
// rejects with the command's error value exactly as the backend produced it.
// `listen` registers an event listener with the shell; events arrive through
// the window's delivery function (native window) or an event stream (the
// loopback host that tests drive), both carrying {event, id, payload}.

import { note_backend_call } from './write_stamp';

export type EventMessage<T = unknown> = { event: string; id: number; payload: T };
export type EventHandler<T = unknown> = (message: EventMessage<T>) => void;
export type Unlisten = () => Promise<void>;

const tokenKey = 'mt-loopback-token';
const tokenHeader = 'X-MT-Token';

// The loopback host hands its token to the page in the fragment (never sent
// to a server); the page keeps it for reloads of the same tab.
export function loopbackToken(): string | null {
  if (typeof location === 'undefined' || location.protocol === 'app:') return null;
  const match = /(?:^#|&)mt-token=([0-9a-f]+)/.exec(location.hash);
  try {
    if (match) {
      sessionStorage.setItem(tokenKey, match[1]);
      return match[1];
    }
    return sessionStorage.getItem(tokenKey);
  } catch {
    return match ? match[1] : null;
  }
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  note_backend_call(name);
  try {
    return await call_backend<T>(name, args);
  } finally {
    note_backend_call(name);
  }
}

async function call_backend<T>(name: string, args: Record<string, unknown>): Promise<T> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const token = loopbackToken();
  if (token) headers[tokenHeader] = token;
  const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
    method: 'POST',
    headers,
    body: JSON.stringify(args),
  });
  const text = await response.text();
  let value: unknown;
  try {
    value = text === '' ? null : JSON.parse(text);
  } catch {
    value = text;
  }
  if (response.status === 200) return value as T;
  throw value;
}

type Registration = { event: string; handler: EventHandler };
const registrations = new Map<number, Registration>();
let channel: Promise<void> | null = null;

export function deliverEvent(message: EventMessage): void {
  const registration = registrations.get(message.id);
  if (registration && registration.event === message.event) registration.handler(message);
}

declare global {
  interface Window {
    __mtDeliverEvent?: (message: EventMessage) => void;
  }
}

function openChannel(): Promise<void> {
  if (channel) return channel;
  const token = loopbackToken();
  if (token === null) {
    window.__mtDeliverEvent = deliverEvent;
    channel = Promise.resolve();
  } else {
    channel = new Promise((resolve, reject) => {
      const source = new EventSource(`/events?token=${encodeURIComponent(token)}`);
      source.onmessage = (event) => deliverEvent(JSON.parse(event.data) as EventMessage);
      source.onopen = () => resolve();
      source.onerror = () => {
        if (source.readyState === EventSource.CLOSED) {
          channel = null;
          reject(new Error('event stream closed'));
        }
      };
    });
  }
  return channel;
}

export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  await openChannel();
  const id = await invoke<number>('plugin:event|listen', { event });
  registrations.set(id, { event, handler: handler as EventHandler });
  return async () => {
    registrations.delete(id);
    await invoke('plugin:event|unlisten', { event, eventId: id });
  };
}
