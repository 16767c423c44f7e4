// The properties the shell hands a page, each read through a value of its own.
// Handed over as one object made afresh on every change, every property a page
// reads would look changed whenever any of them did: the dashboard reloaded its
// figures when the sidebar's badge count arrived. Each property now changes
// only when its own value does.
import { untrack } from 'svelte';

export function keyed_properties(read: () => Record<string, unknown>): Record<string, unknown> {
  const all = $derived(read());
  const keyed: Record<string, unknown> = {};
  for (const key of Object.keys(untrack(() => all))) {
    const value = $derived(all[key]);
    Object.defineProperty(keyed, key, { get: () => value, enumerable: true });
  }
  return keyed;
}
