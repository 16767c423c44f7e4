// The engine writes some texts as English sentences around numbers, names or
// dates. A known sentence is read back into those values and told again from
// the dictionary, the values filling the key's placeholders in order.
import { translate } from '../i18n';

export type EngineSentence = { pattern: RegExp; key: string; placeholders: string[] };

// The sentence told in the interface language, or null when none matches.
// `shown` turns a value into its text on screen (a date, say).
export function engine_sentence_text(
  text: string,
  sentences: EngineSentence[],
  shown: (placeholder: string, value: string) => string = (_placeholder, value) => value,
): string | null {
  for (const { pattern, key, placeholders } of sentences) {
    const values = pattern.exec(text);
    if (values) return translate(key, Object.fromEntries(placeholders.map((name, i) => [name, shown(name, values[i + 1])])));
  }
  return null;
}
