// Stand-ins for what jsdom does not do at all: lay out a virtual row list
// and play Web Animations.

// Gives every virtual row list a box of `height` pixels; returns the undo.
export function give_row_lists_height(height: number): () => void {
  const original = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get() {
      return (this as HTMLElement).hasAttribute('data-virtual-rows') ? height : 0;
    },
  });
  return () => {
    if (original) Object.defineProperty(HTMLElement.prototype, 'clientHeight', original);
  };
}

// Svelte plays transitions with the Web Animations API: every animation
// finishes at once.
export function finish_animations_at_once(): void {
  (Element.prototype as unknown as { animate: unknown }).animate = function (_frames: unknown, options: { duration: number }) {
    return {
      currentTime: options.duration,
      playState: 'finished',
      effect: null as unknown,
      cancel() {},
      set onfinish(done: () => void) {
        queueMicrotask(done);
      },
    };
  };
}
