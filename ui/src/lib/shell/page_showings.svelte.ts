// The shell keeps every page it has shown mounted in a hidden section while
// another page shows. What a page shows from the database would stay as it was
// when the page was left, so each page the shell holds counts its showings
// after a possible change of stored data, and the parts of the page that show
// stored data (the page itself, or a view within it) read it again on each.
// Only what is stored is read again: a draft or an open form lives in the
// page's own state and is left as it is.
import { getContext, setContext, untrack } from 'svelte';
import { ChangesWhileHidden } from './changes_while_hidden';

export class PageShowings {
  // Rises each time the page is shown again after stored data may have changed.
  changed_showings = $state(0);
  #changes = new ChangesWhileHidden();

  follow(shown: boolean): void {
    if (!shown) this.#changes.hidden();
    else if (this.#changes.shown()) this.changed_showings += 1;
  }
}

const showings_key = Symbol('page showings');

// The shell's side, once for each page it holds: `shown` says whether the
// page is the one on show.
export function hold_page_showings(shown: () => boolean): void {
  const showings = new PageShowings();
  setContext(showings_key, showings);
  // Followed as a value: a switch between two other pages changes nothing
  // here, and must not move the point the page was left at.
  const is_shown = $derived(shown());
  $effect(() => {
    const now_shown = is_shown;
    // Only the showing is followed: the refresh key the check reads is
    // compared when the page is shown again, not followed as it rises.
    untrack(() => showings.follow(now_shown));
  });
}

// The page's side: `reread` runs each time the page holding the caller is
// shown again after stored data may have changed. A component the shell does
// not hold (a test's, a dialog's own mount) is never hidden and has nothing
// to read again.
export function reread_when_shown_again(reread: () => void): void {
  const showings = getContext<PageShowings | undefined>(showings_key);
  if (showings === undefined) return;
  let seen = untrack(() => showings.changed_showings);
  $effect(() => {
    const count = showings.changed_showings;
    if (count === seen) return;
    seen = count;
    untrack(reread);
  });
}

// For a test that renders a page as the shell would hold it.
export function page_showings_context(showings: PageShowings): Map<symbol, PageShowings> {
  return new Map([[showings_key, showings]]);
}
