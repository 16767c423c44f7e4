// Hands mailto:, tel:, http: and https: links to the system's handler.
import { invoke } from '../transport';

export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url });
}
