// The statement preview: one page of one prepared statement at a time, as a
// picture the backend renders from the stored snapshot. A request counter
// keeps only the newest page request's answer, and only while the dialog
// still shows the statement it was made for.
import { statement_preview, type Recipient } from '../../../lib/commands';

export class StatementPreviewState {
  recipient = $state.raw<Recipient | null>(null);
  page = $state(0);
  pages = $state(0);
  picture = $state<string | null>(null);
  loading = $state(false);
  failed = $state(false);

  #request = 0;

  get open(): boolean {
    return this.recipient !== null;
  }

  get delivery_id(): string | null {
    return this.recipient?.delivery_id ?? null;
  }

  // Another statement (first opening, previous or next employee) starts
  // again at its first page without the old picture.
  show(recipient: Recipient): void {
    if (recipient.delivery_id === null) return;
    const changed = recipient.delivery_id !== this.delivery_id;
    this.recipient = recipient;
    if (!changed) return;
    this.picture = null;
    this.pages = 0;
    void this.load(0);
  }

  async load(page: number): Promise<void> {
    const delivery_id = this.delivery_id;
    if (delivery_id === null) return;
    const request = ++this.#request;
    const latest = () => request === this.#request && this.delivery_id === delivery_id;
    this.page = page;
    this.loading = true;
    this.failed = false;
    try {
      const preview = await statement_preview(delivery_id, page);
      if (!latest()) return;
      this.picture = preview.image_data_url;
      this.pages = preview.pages;
      this.page = preview.page;
    } catch {
      if (latest()) this.failed = true;
    } finally {
      if (latest()) this.loading = false;
    }
  }

  retry(): Promise<void> {
    return this.load(this.page);
  }

  close(): void {
    this.#request += 1;
    this.recipient = null;
    this.picture = null;
    this.pages = 0;
    this.page = 0;
    this.loading = false;
    this.failed = false;
  }
}

// The recipients the preview can step to: those shown after the search that
// have a prepared statement.
export function preview_neighbours(
  shown: readonly Recipient[],
  current: Recipient | null,
): { previous: Recipient | null; next: Recipient | null } {
  const candidates = shown.filter((recipient) => recipient.delivery_id !== null);
  const at = current === null ? -1 : candidates.findIndex((recipient) => recipient.delivery_id === current.delivery_id);
  if (at < 0) return { previous: null, next: null };
  return { previous: candidates[at - 1] ?? null, next: candidates[at + 1] ?? null };
}
