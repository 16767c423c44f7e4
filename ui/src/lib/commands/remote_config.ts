// The maker's version check: whether this version of the program is blocked.
import { invoke } from '../transport';

export type KillSwitchResponse = {
  blocked: boolean;
  reason?: string | null;
  min_version?: string | null;
  max_version?: string | null;
};

export function check_kill_switch(product: string, version: string): Promise<KillSwitchResponse> {
  return invoke<KillSwitchResponse>('check_kill_switch_cmd', { product, version });
}
