// Text size is a per-computer preference, so it lives in local storage rather
// than in the workspace database. "large" raises the type scale by a quarter
// through the root attribute (see app.css).
export type TextSize = 'standard' | 'large';

const storage_key = 'morvanta-text-size';
let current: TextSize = 'standard';

function apply(size: TextSize): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute('data-text-size', size);
}

export function current_text_size(): TextSize {
  return current;
}

export function set_text_size(size: string): TextSize {
  current = size === 'large' ? 'large' : 'standard';
  apply(current);
  try {
    localStorage.setItem(storage_key, current);
  } catch {
    // Storage refused (private mode, full): the size holds for this run only.
  }
  return current;
}

export function load_text_size(): TextSize {
  let stored: string | null = null;
  try {
    stored = localStorage.getItem(storage_key);
  } catch {
    stored = null;
  }
  current = stored === 'large' ? 'large' : 'standard';
  apply(current);
  return current;
}
