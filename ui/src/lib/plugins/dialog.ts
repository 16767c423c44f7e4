// Native open and save dialogs; a cancelled dialog resolves to null.
import { invoke } from '../transport';

export type DialogFilter = { name: string; extensions: string[] };

// `directory` asks for a folder rather than a file.
export function open(options: { title?: string; filters?: DialogFilter[]; defaultPath?: string; directory?: boolean } = {}) {
  return invoke<string | null>('plugin:dialog|open', { options });
}

export function save(options: { title?: string; filters?: DialogFilter[]; defaultPath?: string } = {}) {
  return invoke<string | null>('plugin:dialog|save', { options });
}
