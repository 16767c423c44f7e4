// The direction a text is laid out in, as the browser resolves it from the
// markup around it: the nearest element with a direction of its own decides,
// and an isolate of automatic direction (dir="auto", or a `<bdi>` without
// one) takes that of its first letter with a direction, left to right
// without one.
const strong_letter = /[A-Za-z\u00C0-\u024F\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
const right_to_left_letter = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;

export function laid_out_direction(element: Element): 'ltr' | 'rtl' {
  for (let at: Element | null = element; at !== null; at = at.parentElement) {
    const dir = at.getAttribute('dir') ?? (at.tagName === 'BDI' ? 'auto' : null);
    if (dir === 'ltr' || dir === 'rtl') return dir;
    if (dir === 'auto') return right_to_left_letter.test(strong_letter.exec(at.textContent ?? '')?.[0] ?? '') ? 'rtl' : 'ltr';
  }
  return 'ltr';
}

// The innermost element that holds all of `text`.
export function element_holding(root: Element, text: string): Element | null {
  const candidates = [root, ...root.querySelectorAll('*')].filter((element) => (element.textContent ?? '').includes(text));
  return candidates.at(-1) ?? null;
}
