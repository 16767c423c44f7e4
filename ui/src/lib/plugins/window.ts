// Queries about the window the interface lives in (it may not change it).
import { invoke } from '../transport';

export type Size = { width: number; height: number };

export function innerSize(): Promise<Size> {
  return invoke<Size>('plugin:window|inner_size', { label: 'main' });
}

export function title(): Promise<string> {
  return invoke<string>('plugin:window|title', { label: 'main' });
}
