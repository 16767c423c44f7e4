// The selection bar's two-step confirmation: the first press of an action
// arms it for 6 seconds, a second press of the same action applies it, and
// pressing another action arms that one instead.
import type { BulkAction } from './bookkeeping';

export const arming_ms = 6000;

const key_actions: Record<string, BulkAction> = { a: 'approve', e: 'excuse', d: 'deduct', Delete: 'delete' };

// The action a key asks for, when keys may act at all: no modifier, and the
// focus outside anything that takes typing.
export function bulk_key_action(event: KeyboardEvent): BulkAction | null {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  const action = key_actions[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (!action) return null;
  const target = event.target as Element | null;
  if (target && target.closest?.('input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="dialog"], [role="combobox"]')) return null;
  return action;
}

export class BulkArming {
  armed = $state<BulkAction | null>(null);
  #timer: ReturnType<typeof setTimeout> | undefined;

  // Answers true when this press applies the armed action.
  press(action: BulkAction): boolean {
    if (this.armed === action) {
      this.disarm();
      return true;
    }
    this.disarm();
    this.armed = action;
    this.#timer = setTimeout(() => (this.armed = null), arming_ms);
    return false;
  }

  disarm(): void {
    clearTimeout(this.#timer);
    this.armed = null;
  }
}
