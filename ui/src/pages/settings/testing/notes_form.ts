// The page's form over the interface's real statements and texts, its
// notifications kept in `notes` as [kind, text]; whatever is behind the
// transport (a fake or the real program) is the test's choice, and so is
// which fields count as on screen (every one unless the test says).
import { error_message_text } from '../../../lib/errors';
import { translate } from '../../../lib/i18n';
import { load_app_settings, save_app_settings } from '../../../lib/workspace_settings.svelte';
import { SettingsForm, type SettingsFormDeps } from '../settings_form.svelte';

export function form_noting(notes: Array<[string, string]>, on_screen: SettingsFormDeps['on_screen'] = () => true): SettingsForm {
  return new SettingsForm({
    load: load_app_settings,
    save: save_app_settings,
    notify: (text, kind) => notes.push([kind, text]),
    error_text: error_message_text,
    translate,
    on_screen,
  });
}
