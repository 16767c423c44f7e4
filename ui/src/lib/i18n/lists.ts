// Items written one after another with the interface language's comma:
// "Mon, Tue" in English, "الاثنين، الثلاثاء" in Arabic.
import { translate } from './language.svelte';

export function list_text(items: readonly string[]): string {
  return items.join(translate('common.list_separator'));
}
