// Two-click confirmation of destructive or bulk actions: the first click arms
// the action's key for a while, a second click on the same key within it
// performs it. Arming another key takes the arming over.
export class Confirmation {
  armed = $state<string | null>(null);
  #timer: ReturnType<typeof setTimeout> | null = null;

  // Answers whether the action may run now.
  arm_confirmation(key: string, window_ms = 6000): boolean {
    if (this.armed === key) {
      this.disarm();
      return true;
    }
    this.#stop_timer();
    this.armed = key;
    this.#timer = setTimeout(() => {
      this.#timer = null;
      this.armed = null;
    }, window_ms);
    return false;
  }

  disarm(): void {
    this.#stop_timer();
    this.armed = null;
  }

  #stop_timer(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
  }
}
