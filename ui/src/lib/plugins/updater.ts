// The self-updater. `check` asks for an update; an offered one installs with
// `download_and_install`, which reports progress as the bytes received so far
// and the total known so far: 0 and the announced length (or null) at the
// start, then a running sum at each chunk. The program restarts into the new
// version once the install has answered.
import { invoke, listen } from '../transport';

export type UpdateInfo = { version: string; notes: string; pub_date: string; download_page: string };
export type UpdateProgress = (downloaded: number, total: number | null) => void;
export type Update = UpdateInfo & {
  download_and_install(on_progress: UpdateProgress | undefined, timeout_ms: number): Promise<void>;
};

// What the shell sends on `updater-download`, tagged with the id of the call.
type DownloadEvent =
  | { id: string; event: 'start'; length: number | null }
  | { id: string; event: 'progress'; chunk: number }
  | { id: string; event: 'finish' };

const downloadEvent = 'updater-download';
let lastCall = 0;

function nextCallId(): string {
  lastCall += 1;
  return `${Date.now().toString(36)}-${lastCall}`;
}

export async function check(timeout_ms: number): Promise<Update | null> {
  const info = await invoke<UpdateInfo | null>('plugin:updater|check', { timeout: timeout_ms });
  if (info === null) return null;
  return { ...info, download_and_install: downloadAndInstall };
}

async function downloadAndInstall(on_progress: UpdateProgress | undefined, timeout_ms: number): Promise<void> {
  const id = nextCallId();
  let downloaded = 0;
  let total: number | null = null;
  let settled = false;
  const unlisten = await listen<DownloadEvent>(downloadEvent, ({ payload }) => {
    if (settled || payload.id !== id) return;
    if (payload.event === 'start') {
      downloaded = 0;
      total = payload.length ?? null;
      on_progress?.(0, total);
    } else if (payload.event === 'progress') {
      downloaded += payload.chunk;
      on_progress?.(downloaded, total);
    }
  });
  try {
    await invoke<null>('plugin:updater|download_and_install', { timeout: timeout_ms, id });
  } finally {
    settled = true;
    // After a successful install the program is already closing for its
    // restart and may refuse the call; the listener goes with the page then.
    await unlisten().catch(() => undefined);
  }
}
