// The notices under the grid come and go while the owner edits. When one
// goes on a page scrolled to its foot, the page would grow shorter and the
// browser would pull everything above it down, the grid under the pointer
// included. The region keeps the tallest height it has had instead, until
// its key (the week and view shown) changes.
export function keeps_room(node: HTMLElement, key: string) {
  let shown = key;
  let tallest = 0;
  const hold = () => {
    tallest = Math.max(tallest, node.offsetHeight);
    node.style.minHeight = tallest > 0 ? `${tallest}px` : '';
  };
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(hold);
  observer?.observe(node);
  return {
    update(next: string) {
      if (next === shown) return;
      shown = next;
      tallest = 0;
      node.style.minHeight = '';
      hold();
    },
    destroy() {
      observer?.disconnect();
    },
  };
}
