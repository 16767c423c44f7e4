// After a restore the interface reloads on the restored data; until then
// nothing can be pressed or typed into.
export function freeze_every_control(root: Document): void {
  for (const control of root.querySelectorAll<HTMLButtonElement | HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement>(
    'button, input, select, textarea',
  )) {
    control.disabled = true;
  }
  for (const link of root.querySelectorAll<HTMLAnchorElement>('a')) {
    link.setAttribute('aria-disabled', 'true');
    link.tabIndex = -1;
    link.style.pointerEvents = 'none';
  }
}
