// Whole text files, inside the folders the shell allows.
import { invoke } from '../transport';

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', { path });
}

export function writeTextFile(path: string, contents: string): Promise<void> {
  return invoke<void>('plugin:fs|write_text_file', { path, contents });
}
