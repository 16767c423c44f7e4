// What every call of the load came to: its time by kind of command, and the
// refusals, told apart as the interface tells them (its "database busy"
// text answers SQLite's "database is locked" and "database is busy").
export const BUSY = /database (?:is )?(?:locked|busy)/i;

const percentile = (sorted, share) => sorted[Math.min(sorted.length - 1, Math.ceil(share * sorted.length) - 1)];

export class Ledger {
  #kinds = new Map();

  #kind(kind) {
    let entry = this.#kinds.get(kind);
    if (entry === undefined) {
      entry = { times: [], busy: [], other: [], unanswered: 0 };
      this.#kinds.set(kind, entry);
    }
    return entry;
  }

  answered(kind, ms) {
    this.#kind(kind).times.push(ms);
  }

  // `text` is the reply the command refused with.
  refused(kind, ms, text) {
    const entry = this.#kind(kind);
    entry.times.push(ms);
    (BUSY.test(text) ? entry.busy : entry.other).push(text);
  }

  unanswered(kind) {
    this.#kind(kind).unanswered += 1;
  }

  // The refusals of the kinds `chosen` picks.
  refusals(chosen = () => true) {
    let busy = 0;
    let other = 0;
    let unanswered = 0;
    for (const [kind, entry] of this.#kinds) {
      if (!chosen(kind)) continue;
      busy += entry.busy.length;
      other += entry.other.length;
      unanswered += entry.unanswered;
    }
    return { busy, other, unanswered };
  }

  // One line a kind: calls, refusals, p50/p95/p99 and the slowest.
  lines() {
    const width = Math.max(4, ...[...this.#kinds.keys()].map((kind) => kind.length));
    const rows = [`${'kind'.padEnd(width)} ${'calls'.padStart(6)} ${'busy'.padStart(5)} ${'other'.padStart(5)}    p50 ms    p95 ms    p99 ms    max ms`];
    const ms = (value) => value.toFixed(0).padStart(9);
    for (const [kind, entry] of [...this.#kinds].sort(([a], [b]) => a.localeCompare(b))) {
      const sorted = [...entry.times].sort((a, b) => a - b);
      const figures = sorted.length === 0 ? '' : [0.5, 0.95, 0.99].map((share) => ms(percentile(sorted, share))).join(' ') + ' ' + ms(sorted[sorted.length - 1]);
      const hung = entry.unanswered > 0 ? `  (${entry.unanswered} unanswered)` : '';
      rows.push(`${kind.padEnd(width)} ${String(sorted.length).padStart(6)} ${String(entry.busy.length).padStart(5)} ${String(entry.other.length).padStart(5)} ${figures}${hung}`);
    }
    return rows;
  }

  // Each distinct refusal text once per kind, with how often it came.
  refusal_texts() {
    const rows = [];
    for (const [kind, entry] of this.#kinds) {
      const counts = new Map();
      for (const text of [...entry.busy, ...entry.other]) counts.set(text, (counts.get(text) ?? 0) + 1);
      for (const [text, count] of counts) rows.push(`${kind}: ${count} × ${text}`);
    }
    return rows;
  }
}
