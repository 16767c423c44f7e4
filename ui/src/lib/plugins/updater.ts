// The self-updater; it answers with an error until the updater is built.
import { invoke } from '../transport';

export function check(): Promise<unknown> {
  return invoke('plugin:updater|check', {});
}
