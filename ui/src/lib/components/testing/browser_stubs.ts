// jsdom leaves out the layout and pointer APIs that the headless component kit
// calls while it positions and focuses overlays. These stand-ins do nothing but
// exist, so a component test exercises behaviour rather than crashing on a
// missing method. Each is installed only where jsdom has none, so a later
// jsdom that grows the real thing wins.
//
// jsdom lays nothing out, so every element reports no client rectangles, and
// the focus-trap code then takes every button in a dialog for hidden and lets
// Tab walk out of it. A shown element (in the document, no ancestor with
// display: none) reports one empty rectangle instead, as a browser would.

class SilentResizeObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}

function media_query_list(query: string): MediaQueryList {
  return {
    matches: false,
    media: query,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  } as MediaQueryList;
}

function fill_missing<T extends object>(target: T, name: string, value: unknown): void {
  if ((target as Record<string, unknown>)[name] == null) {
    Object.defineProperty(target, name, { value, configurable: true, writable: true });
  }
}

function is_displayed(element: Element): boolean {
  if (!element.isConnected) return false;
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (getComputedStyle(node).display === 'none') return false;
  }
  return true;
}

const no_rects = Element.prototype.getClientRects;

function client_rects(this: Element): DOMRectList {
  if (!is_displayed(this)) return no_rects.call(this);
  const rect = new DOMRect(0, 0, 0, 0);
  const list = [rect] as unknown as DOMRectList & DOMRect[];
  Object.defineProperty(list, 'item', { value: (index: number) => list[index] ?? null });
  return list;
}

// Svelte plays transitions with the Web Animations API, which jsdom lacks:
// this stand-in finishes every animation at once.
function finished_animation(this: Element, _keyframes: unknown, options?: { duration?: number }) {
  return {
    currentTime: options?.duration ?? 0,
    playState: 'finished',
    effect: null,
    cancel() {},
    set onfinish(done: () => void) {
      queueMicrotask(done);
    },
  };
}

export function install_browser_stubs(): void {
  Element.prototype.getClientRects = client_rects;
  fill_missing(globalThis, 'ResizeObserver', SilentResizeObserver);
  fill_missing(window, 'matchMedia', media_query_list);
  const element = Element.prototype;
  fill_missing(element, 'scrollIntoView', function scroll_into_view() {});
  fill_missing(element, 'hasPointerCapture', function has_pointer_capture() {
    return false;
  });
  fill_missing(element, 'setPointerCapture', function set_pointer_capture() {});
  fill_missing(element, 'releasePointerCapture', function release_pointer_capture() {});
  fill_missing(element, 'animate', finished_animation);
}
