// Holds a way out of a form (close, open something else) while the form has
// edits, until the user says to discard them or to keep editing.
export class UnsavedGuard {
  asking = $state(false);
  #pending: (() => void) | null = null;
  readonly #changed: () => boolean;

  constructor(changed: () => boolean) {
    this.#changed = changed;
  }

  // Runs `leave` at once when nothing was changed; otherwise keeps it and asks.
  attempt(leave: () => void): boolean {
    if (!this.#changed()) {
      this.#pending = null;
      this.asking = false;
      leave();
      return true;
    }
    this.#pending = leave;
    this.asking = true;
    return false;
  }

  discard(): void {
    const leave = this.#pending;
    this.#pending = null;
    this.asking = false;
    leave?.();
  }

  keep(): void {
    this.#pending = null;
    this.asking = false;
  }
}
