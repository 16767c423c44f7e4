// The update flow: the start-up check offers an update, the sidebar installs
// it with progress, and a failure leaves Retry and the manual download. The
// updater client is handed in, so tests drive the flow with a stand-in.
import { translate } from '../i18n';
import { show_toast } from './toasts.svelte';

export type UpdateProgressReport = (downloaded: number, total: number | null) => void;

export type AvailableUpdate = {
  version: string;
  notes?: string | null;
  pub_date?: string | null;
  download_page: string;
  download_and_install: (on_progress: UpdateProgressReport | undefined, timeout_ms: number) => Promise<unknown>;
};

export type UpdaterClient = { check: (timeout_ms: number) => Promise<AvailableUpdate | null> };

export type UpdateProgress = { downloaded: number; total: number | null };

export const update_check_timeout_ms = 30_000;
export const update_install_timeout_ms = 600_000;
export const update_notice_ms = 8000;

// The offered update is kept as it came (it carries its own operation), so it
// is held unproxied and replaced whole.
class UpdateState {
  pending: AvailableUpdate | null = $state.raw(null);
  installing = $state(false);
  progress: UpdateProgress | null = $state.raw(null);
  failed = $state(false);
}

export const update_state = new UpdateState();

// No update, a time-out or an error leave nothing pending and say nothing:
// the check is a courtesy, and the program works on without it.
export async function check_for_update(client: UpdaterClient): Promise<void> {
  let offered: AvailableUpdate | null;
  try {
    offered = await client.check(update_check_timeout_ms);
  } catch {
    return;
  }
  if (offered) update_state.pending = offered;
}

function error_text(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && 'message' in error) return String(error.message);
  return String(error);
}

export async function install_pending_update(): Promise<void> {
  const update = update_state.pending;
  if (!update || update_state.installing) return;
  update_state.installing = true;
  update_state.failed = false;
  update_state.progress = { downloaded: 0, total: null };
  try {
    await update.download_and_install((downloaded, total) => {
      update_state.progress = { downloaded, total };
    }, update_install_timeout_ms);
    update_state.progress = null;
    update_state.pending = null;
    show_toast(translate('updater.finished_restart'), 'success', update_notice_ms);
  } catch (error) {
    update_state.failed = true;
    show_toast(error_text(error), 'error');
  } finally {
    update_state.installing = false;
  }
}

export function dismiss_update(): void {
  if (update_state.installing) return;
  update_state.pending = null;
  update_state.failed = false;
  update_state.progress = null;
}

const bytes_per_mb = 1_048_576;
const megabytes = (bytes: number) => (bytes / bytes_per_mb).toFixed(1);

export type ProgressView = { text: string; percent: number | null };

// What the panel shows while installing: the bar only when the length is known.
export function update_progress_view(progress: UpdateProgress | null): ProgressView {
  if (progress && progress.total !== null && progress.total > 0) {
    return {
      text: translate('updater.downloading_progress', {
        downloaded: megabytes(progress.downloaded),
        total: megabytes(progress.total),
      }),
      percent: Math.min(100, Math.round((progress.downloaded / progress.total) * 100)),
    };
  }
  if (progress && progress.downloaded > 0) {
    return { text: translate('updater.downloading_unknown', { downloaded: megabytes(progress.downloaded) }), percent: null };
  }
  return { text: translate('updater.installing'), percent: null };
}
