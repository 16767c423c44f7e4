// Whether the user asks for reduced motion, read afresh at each call: the
// slides ask when they start, so a change of the system setting counts from
// the next one. Nothing asks the media query when this module loads, so the
// shell also loads where no media queries exist.
const reduced_motion_query = '(prefers-reduced-motion: reduce)';

export function prefers_reduced_motion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(reduced_motion_query).matches;
}
