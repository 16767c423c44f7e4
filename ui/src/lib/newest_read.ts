// Reads that overlap may answer in any order (a filter switched twice, a
// write landing while the screen reads): a view takes only the answer of the
// newest read it started.
export class NewestRead {
  #started = 0;

  // Starts a read; the returned check says whether it is still the newest.
  start(): () => boolean {
    const read = ++this.#started;
    return () => read === this.#started;
  }
}
