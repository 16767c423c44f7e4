// The trigger's label ends in "…" only when its text really does not fit.
// The width the trigger takes from its text and the width the text is laid
// out in may differ by a fraction of a pixel (Arabic words are shaped as they
// are laid out); an ellipsis for that fraction would take a letter away,
// "الشهر الماضـ…" for "الشهر الماضي", where clipping it hides nothing.
const slack_px = 2;

export function label_is_cut(scroll_width: number, client_width: number): boolean {
  return scroll_width - client_width > slack_px;
}

// Follows the label's size and text.
export function ellipsis_when_cut(node: HTMLElement): () => void {
  const update = () => {
    node.style.textOverflow = label_is_cut(node.scrollWidth, node.clientWidth) ? 'ellipsis' : 'clip';
  };
  update();
  const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(update);
  resized?.observe(node);
  const changed = typeof MutationObserver === 'undefined' ? null : new MutationObserver(update);
  changed?.observe(node, { characterData: true, childList: true, subtree: true });
  return () => {
    resized?.disconnect();
    changed?.disconnect();
  };
}
