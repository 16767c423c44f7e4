// Whether the user asks for reduced motion, followed live. The system's media
// query is first asked when something reads the flag, not when this module
// loads, so the shell also loads where no media queries exist.
import { createSubscriber } from 'svelte/reactivity';

const reduced_motion_query = '(prefers-reduced-motion: reduce)';
let query: MediaQueryList | null = null;

function media(): MediaQueryList | null {
  if (query === null && typeof window.matchMedia === 'function') query = window.matchMedia(reduced_motion_query);
  return query;
}

const follow = createSubscriber((update) => {
  const list = media();
  if (!list) return;
  list.addEventListener('change', update);
  return () => list.removeEventListener('change', update);
});

export function prefers_reduced_motion(): boolean {
  follow();
  return media()?.matches ?? false;
}
