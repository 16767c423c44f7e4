// Every failure the interface shows goes through one mapping from the backend's
// error value (a text, or an object with "type" and maybe "message") to a
// dictionary key, which also decides whether the failure is worth retrying.
import { date_time_text, format_date_text, isolated, translate } from './i18n';
import { invoke } from './transport';

const typed_keys: Record<string, string> = {
  ConnectionRefused: 'error.conn_refused',
  Timeout: 'error.timeout',
  ConnectionLost: 'error.conn_lost',
  NoRoute: 'error.no_route',
  Dns: 'error.dns',
  Auth: 'error.auth',
  ConnectFailed: 'error.connect_failed',
  ReadSocket: 'error.read_socket',
  WriteSocket: 'error.write_socket',
  FileNotFound: 'error.file_not_found',
  PermissionDenied: 'error.permission_denied',
  Parse: 'error.parse',
  NotConnected: 'error.not_connected',
  DeviceAck: 'error.device_ack',
};

// A pattern, its key, and the values its text takes from the match.
type MessagePattern = [RegExp, string, ((match: RegExpExecArray) => Record<string, string>)?];

// Order matters: the first match decides ("failed to connect: timed out" is a
// failed connection, not a time-out). The refusals of a chosen file come
// first: they carry the path, which may hold any other pattern's words.
// The file system's own refusals follow, told by the system's number (which
// ends the text, after any path) or its words, so that a full USB stick or a
// folder where a file was meant reads in the reader's language; the step
// before them ("Write backup: ") says less than the cause does. Numbers end
// at a word boundary so that "os error 2" is not 20 or 28.
const message_patterns: MessagePattern[] = [
  // A correction that would take a punch another session counts.
  [
    /Attendance record \d+ at (\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}(?::\d{2})?) belongs to the session of (\d{4}-\d{2}-\d{2})/,
    'attendance.correction.punch_taken',
    (match) => ({ time: date_time_text(match[1]), date: format_date_text(match[2]) }),
  ],
  // An entry of the edit history that a later entry took back or overtook,
  // or whose decision no longer stands: nothing of it can be taken back.
  [/Attendance edit \d+ was taken back or overtaken|no longer holds the decision the revert takes back/, 'attendance.edit_log.revert_unavailable'],
  // A date inside a finalized payroll period, refused with the period's name
  // last, which may hold any other pattern's words.
  [/Attendance belongs to finalized payroll period ([\s\S]*)$/i, 'attendance.guard.finalized', (match) => ({ name: isolated(match[1]) })],
  [/holds the program's own data/i, 'error.destination_program_data'],
  [/not a regular file/i, 'error.destination_not_file'],
  [/outside the folders the program may use/i, 'error.destination_outside_folders'],
  [/os error (?:28|122)\b|no space left on device|disk quota exceeded|disk is full/i, 'error.disk_full'],
  [/os error 27\b|file too large/i, 'error.file_too_large'],
  [/os error 30\b|read-only file system/i, 'error.read_only'],
  [/os error 20\b|not a directory/i, 'error.not_a_folder'],
  [/os error 21\b|is a directory/i, 'error.is_a_folder'],
  [/os error 17\b|file exists/i, 'error.file_exists'],
  [/os error 40\b|too many levels of symbolic links/i, 'error.link_loop'],
  [/os error 36\b|file name too long/i, 'error.name_too_long'],
  [/os error (?:5|6|19)\b|input\/output error|no such device/i, 'error.disk_io'],
  [/os error (?:1|13)\b|operation not permitted/i, 'error.permission_denied'],
  [/os error 2\b/i, 'error.file_not_found'],
  [/os error 10061/i, 'error.conn_refused'],
  [/os error 10060/i, 'error.timeout'],
  [/os error 111/i, 'error.conn_refused'],
  [/os error 104/i, 'error.conn_lost'],
  [/os error 113/i, 'error.no_route'],
  // A terminal that hangs up while the program writes (EPIPE) and a network
  // that is gone (ENETUNREACH) are faults of the link: the reader gets our
  // words, while the backend's log lines keep the system's. The numbers end
  // at a word boundary so that "os error 10101" is not 101.
  [/os error 32\b|broken pipe/i, 'error.conn_lost'],
  [/os error 101\b|network is unreachable/i, 'error.no_route'],
  [/failed to lookup|could not resolve/i, 'error.dns'],
  [/authentication|auth failed|invalid password/i, 'error.auth'],
  [/failed to connect/i, 'error.connect_failed'],
  [/read from socket/i, 'error.read_socket'],
  [/write to socket/i, 'error.write_socket'],
  [/timed? ?out/i, 'error.timeout'],
  [/no such file/i, 'error.file_not_found'],
  [/permission denied/i, 'error.permission_denied'],
  [/database (?:is )?(?:locked|busy)/i, 'error.database_busy'],
  [/invalid backup|invalid encrypted file|decryption failed/i, 'error.invalid_backup'],
  [/backup destination is a live database file/i, 'error.backup_live_destination'],
  [/(?:database snapshot|(?:open|create|read|close) snapshot(?: source)?):/i, 'error.database_snapshot'],
  [/write (?:db|enc|backup):/i, 'error.storage_write'],
  [/read (?:db|enc|backup):/i, 'error.storage_read'],
  [/parse/i, 'error.parse'],
  [/not connected/i, 'error.not_connected'],
  [/failed \(response \d+\)/i, 'error.device_ack'],
  [/device_identity_mismatch/i, 'error.device_identity_mismatch'],
  [/device_mapping_not_found/i, 'error.device_mapping_not_found'],
  [/canonical_user_not_found/i, 'error.canonical_user_not_found'],
  [/device_user_already_linked/i, 'error.device_user_already_linked'],
  // Any other refusal of the system is named by its number, never in the
  // system's English; last, so that the words above decide first.
  [/os error (\d+)/i, 'error.system', (match) => ({ code: match[1] })],
];

// Failures that say the terminal could not be reached at all, as opposed to
// one that answered and refused.
const unreachable_keys = new Set([
  'error.conn_refused',
  'error.timeout',
  'error.conn_lost',
  'error.no_route',
  'error.dns',
  'error.connect_failed',
  'error.read_socket',
  'error.write_socket',
  'error.not_connected',
]);

// A system refusal without a text of its own may be a passing network
// fault, as an unrecognised failure may.
const transient_keys = new Set([...unreachable_keys, 'error.database_busy', 'error.system']);

function is_object(error: unknown): error is Record<string, unknown> {
  return typeof error === 'object' && error !== null;
}

function message_of(error: unknown): string | undefined {
  return is_object(error) && 'message' in error ? String(error.message) : undefined;
}

type Classified = { key: string; values?: Record<string, string> };

function classified(error: unknown): Classified | undefined {
  if (is_object(error) && typeof error.type === 'string' && Object.hasOwn(typed_keys, error.type)) {
    return { key: typed_keys[error.type] };
  }
  const text = message_of(error) ?? String(error);
  for (const [pattern, key, values] of message_patterns) {
    const match = pattern.exec(text);
    if (match) return { key, values: values?.(match) };
  }
  return undefined;
}

export function classify_error(error: unknown): string | undefined {
  return classified(error)?.key;
}

// An unrecognised failure may well be a passing network fault, so it is
// retried once rather than given up on.
export function is_transient_error(error: unknown): boolean {
  const key = classify_error(error);
  return key === undefined || transient_keys.has(key);
}

export function is_unreachable_error(error: unknown): boolean {
  const key = classify_error(error);
  return key !== undefined && unreachable_keys.has(key);
}

export function error_message_text(error: unknown): string {
  const found = classified(error);
  if (found !== undefined) return translate(found.key, found.values);
  const message = message_of(error);
  if (message !== undefined) return message;
  if (is_object(error)) {
    // A typed value without words of its own ("NotFound") still reads as a
    // sentence, never as "[object Object]".
    if (error.type === 'NotFound') return translate('common.not_found');
    return typeof error.type === 'string' ? error.type : JSON.stringify(error);
  }
  return String(error);
}

// The failure's text inside a sentence that goes on after it with its own
// full stop: the text's final full stop is left out.
export function error_clause_text(error: unknown): string {
  return error_message_text(error).replace(/\.\s*$/, '');
}

// The failure's own words as the backend gave them, for records kept beside
// the data rather than shown in the current language.
export function backend_error_text(error: unknown): string {
  return message_of(error) ?? (typeof error === 'string' ? error : error_message_text(error));
}

export async function retry_transient<T>(operation: () => Promise<T>, tries = 2, delay = 1500): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await operation();
    } catch (error) {
      if (attempt >= tries || !is_transient_error(error)) throw error;
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
  }
}

export async function fetch_startup_warning(): Promise<string | null> {
  const warning = await invoke<string | null>('get_startup_warning');
  return typeof warning === 'string' && warning !== '' ? warning : null;
}
