// The payroll currency for screens outside the payroll page: the stored
// settings' code, "EGP" when they cannot be read.
import { payroll_get_settings } from '../commands';

export async function payroll_settings_currency(): Promise<string> {
  try {
    return (await payroll_get_settings()).currency || 'EGP';
  } catch {
    return 'EGP';
  }
}
