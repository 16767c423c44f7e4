import { afterEach, describe, expect, it, vi } from 'vitest';
import { classify_error, error_message_text, fetch_startup_warning, is_transient_error, retry_transient } from './errors';
import { isolated, set_language } from './i18n';

afterEach(() => {
  set_language('en');
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('classify_error', () => {
  it.each([
    [{ type: 'ConnectionRefused' }, 'error.conn_refused', true],
    [{ type: 'Timeout', message: 'anything' }, 'error.timeout', true],
    [{ type: 'Auth' }, 'error.auth', false],
    [{ type: 'DeviceAck' }, 'error.device_ack', false],
    [{ type: 'NotConnected' }, 'error.not_connected', true],
    ['connect error (os error 10061)', 'error.conn_refused', true],
    ['recv (os error 10060)', 'error.timeout', true],
    ['Connection refused (os error 111)', 'error.conn_refused', true],
    ['Connection reset by peer (os error 104)', 'error.conn_lost', true],
    ['No route to host (os error 113)', 'error.no_route', true],
    ['write error: Broken pipe (os error 32)', 'error.conn_lost', true],
    [{ type: 'Unknown', message: 'write error: Broken pipe (os error 32)' }, 'error.conn_lost', true],
    ['BROKEN PIPE', 'error.conn_lost', true],
    ['read error: os error 32', 'error.conn_lost', true],
    ['failed to connect: Network is unreachable (os error 101)', 'error.no_route', true],
    ['network is unreachable', 'error.no_route', true],
    ['recv (os error 10101)', 'error.system', true],
    ['something (os error 320)', 'error.system', true],
    ['failed to lookup address information', 'error.dns', true],
    ['Invalid password for device', 'error.auth', false],
    ['IO error: failed to connect: timed out', 'error.connect_failed', true],
    ['failed to read from socket', 'error.read_socket', true],
    ['failed to write to socket', 'error.write_socket', true],
    ['operation TIMEOUT', 'error.timeout', true],
    ['No such file or directory', 'error.file_not_found', false],
    ['Permission denied', 'error.permission_denied', false],
    [{ type: 'DatabaseError', message: 'database is locked' }, 'error.database_busy', true],
    ['Invalid encrypted file', 'error.invalid_backup', false],
    ['backup destination is a live database file', 'error.backup_live_destination', false],
    ['create snapshot source: disk I/O error', 'error.database_snapshot', false],
    ['Write enc: short write', 'error.storage_write', false],
    ['Read backup: unexpected end', 'error.storage_read', false],
    ['could not parse the header', 'error.parse', false],
    [{ type: 'Unknown', message: 'connect failed (response 2001)' }, 'error.device_ack', false],
    ['device_identity_mismatch', 'error.device_identity_mismatch', false],
    ['device_mapping_not_found', 'error.device_mapping_not_found', false],
    ['canonical_user_not_found', 'error.canonical_user_not_found', false],
    ['device_user_already_linked', 'error.device_user_already_linked', false],
    ["Write diagnostics: This folder holds the program's own data; choose another folder", 'error.destination_program_data', false],
    ["Backup destination: This folder holds the program's own data; choose another folder", 'error.destination_program_data', false],
    ['write text file /home/m/.com.morvantatech.morvantatime/x.csv: The destination is not a regular file; choose another', 'error.destination_not_file', false],
    ['/tmp/timed out/os error 111/x.csv is outside the folders the program may use', 'error.destination_outside_folders', false],
    // The file system's refusals, as the program writes them ("<words> (os
    // error N)", after the step and any path) and as bare words.
    ['Backup destination: Not a directory (os error 20)', 'error.not_a_folder', false],
    ['Backup destination: Is a directory (os error 21)', 'error.is_a_folder', false],
    ['Write diagnostics: No space left on device (os error 28)', 'error.disk_full', false],
    ['Write backup: No space left on device (os error 28)', 'error.disk_full', false],
    ['Write enc: No space left on device', 'error.disk_full', false],
    ['write text file /media/usb/timed out/x.csv: Disk quota exceeded (os error 122)', 'error.disk_full', false],
    ['Database snapshot: the disk is full (database or disk is full)', 'error.disk_full', false],
    ['write text file /media/usb/big.csv: File too large (os error 27)', 'error.file_too_large', false],
    ['Write diagnostics: Read-only file system (os error 30)', 'error.read_only', false],
    ['Write diagnostics: File exists (os error 17)', 'error.file_exists', false],
    ['Backup destination: Too many levels of symbolic links (os error 40)', 'error.link_loop', false],
    ['Backup destination: File name too long (os error 36)', 'error.name_too_long', false],
    ['Write backup: Input/output error (os error 5)', 'error.disk_io', false],
    ['Write backup: No such device or address (os error 6)', 'error.disk_io', false],
    ['Write backup: No such device (os error 19)', 'error.disk_io', false],
    ['Backup destination: Permission denied (os error 13)', 'error.permission_denied', false],
    ['Write diagnostics: Operation not permitted (os error 1)', 'error.permission_denied', false],
    ['Backup destination: No such file or directory (os error 2)', 'error.file_not_found', false],
    ['read text file /home/m/parse/a.csv: No such file or directory (os error 2)', 'error.file_not_found', false],
    ['Write diagnostics: Invalid argument (os error 22)', 'error.system', true],
    ['something odd happened', undefined, true],
    [{ type: 'NotFound' }, undefined, true],
  ])('classifies %j as %s (transient %s)', (error, key, transient) => {
    expect(classify_error(error)).toBe(key);
    expect(is_transient_error(error)).toBe(transient);
  });
});

describe('error_message_text', () => {
  it('shows the dictionary text in the current language', () => {
    expect(error_message_text('Invalid encrypted file')).toBe('This backup is damaged or belongs to another computer.');
    set_language('ar');
    expect(error_message_text({ type: 'Auth' })).toBe('فشلت المصادقة مع الجهاز. تحقّق من كلمة مرور الجهاز.');
  });

  it('names the punch a correction would take from another session, in both languages', () => {
    const taken = 'Attendance record 12 at 2026-11-10 18:58:04 belongs to the session of 2026-11-10';
    expect(error_message_text(taken)).toBe('The punch at 10/11/2026 6:58 PM belongs to the session of 10/11/2026. Correct that session first.');
    set_language('ar');
    expect(error_message_text(taken)).toBe('البصمة في 10/11/2026 6:58 م تابعة لجلسة يوم 10/11/2026. صحّح تلك الجلسة أولًا.');
  });

  it('tells that an entry of the edit history can no longer be taken back, in both languages', () => {
    const refusals = [
      'Attendance edit 14 was taken back or overtaken by a later edit',
      'Attendance session 3 no longer holds the decision the revert takes back',
    ];
    for (const refused of refusals) {
      set_language('en');
      expect(error_message_text(refused)).toBe('This edit cannot be reverted because its source records changed or are no longer available.');
      set_language('ar');
      expect(error_message_text(refused)).toBe('لا يمكن التراجع عن هذا التعديل لأن سجلاته الأصلية تغيّرت أو لم تعد متاحة.');
    }
  });

  it('names the finalized period that holds a refused date, in both languages, whatever words its name holds', () => {
    const refused = 'Attendance belongs to finalized payroll period Parse timed out';
    expect(error_message_text(refused)).toBe(`This date is inside finalized payroll period "${isolated('Parse timed out')}" — set the period back to draft first`);
    expect(is_transient_error(refused)).toBe(false);
    set_language('ar');
    expect(error_message_text(refused)).toBe(`هذا التاريخ داخل فترة الرواتب المعتمدة "${isolated('Parse timed out')}" — أعد الفترة إلى مسودة أولًا`);
  });

  it('tells a refused destination apart from a permissions failure, in both languages', () => {
    const outside = '/mnt/share/x.csv is outside the folders the program may use';
    expect(error_message_text(outside)).toBe('This place is outside the folders the program may use. Choose one in your home folder, Documents, Downloads, Desktop or Pictures.');
    expect(error_message_text("This folder holds the program's own data; choose another folder")).toBe("This folder holds the program's own data. Choose another folder.");
    set_language('ar');
    expect(error_message_text(outside)).toBe('هذا الموقع خارج المجلدات التي يمكن للبرنامج استخدامها. اختر موقعًا داخل مجلد المنزل أو المستندات أو التنزيلات أو سطح المكتب أو الصور.');
    expect(error_message_text('The destination is not a regular file; choose another')).toBe('هذا ليس ملفًا عاديًا. اختر ملفًا آخر.');
  });

  it('shows a connection cut by the terminal in the reader\'s language, never the system\'s words', () => {
    const cut = 'write error: Broken pipe (os error 32)';
    const unreachable = 'Network is unreachable (os error 101)';
    expect(error_message_text(cut)).toBe('Connection was lost. Check the device connection.');
    expect(error_message_text(unreachable)).toBe('No route to host. Check the IP address and network.');
    set_language('ar');
    expect(error_message_text(cut)).toBe('انقطع الاتصال. تحقّق من اتصال الجهاز.');
    expect(error_message_text(unreachable)).toBe('لا يوجد مسار إلى الجهاز. تحقّق من عنوان IP والشبكة.');
  });

  it.each([
    ['en', 'Backup destination: Not a directory (os error 20)', 'Part of this path is a file, not a folder. Choose another place.'],
    ['ar', 'Backup destination: Not a directory (os error 20)', 'جزء من هذا المسار ملف وليس مجلدًا. اختر مكانًا آخر.'],
    ['en', 'Backup destination: Is a directory (os error 21)', 'This name belongs to a folder. Choose a file name.'],
    ['ar', 'Backup destination: Is a directory (os error 21)', 'هذا الاسم لمجلد. اختر اسم ملف.'],
    ['en', 'Write diagnostics: No space left on device (os error 28)', 'There is no free space left on this disk. Free some space or choose another place.'],
    ['ar', 'Write diagnostics: No space left on device (os error 28)', 'لم تبقَ مساحة فارغة على هذا القرص. أفرغ بعض المساحة أو اختر مكانًا آخر.'],
    ['en', 'Write diagnostics: Invalid argument (os error 22)', 'The operating system refused the operation (error 22).'],
    ['ar', 'Write diagnostics: Invalid argument (os error 22)', 'رفض نظام التشغيل العملية (رمز الخطأ 22).'],
  ])('in %s shows %j as %j, without the system\'s English', (language, error, text) => {
    set_language(language);
    expect(error_message_text(error)).toBe(text);
    expect(error_message_text({ type: 'Unknown', message: error })).toBe(text);
  });

  it('shows an unmatched failure in its own words', () => {
    expect(error_message_text('something odd happened')).toBe('something odd happened');
    expect(error_message_text({ type: 'Unknown', message: 'odd <b>thing</b>' })).toBe('odd <b>thing</b>');
  });

  it('never shows an object as [object Object]', () => {
    expect(error_message_text({ type: 'NotFound' })).toBe('Not found.');
    expect(error_message_text({ code: 7 })).toBe('{"code":7}');
  });
});

describe('retry_transient', () => {
  it('runs an authentication failure once', async () => {
    const operation = vi.fn(async () => {
      throw { type: 'Auth' };
    });
    await expect(retry_transient(operation)).rejects.toEqual({ type: 'Auth' });
    expect(operation).toHaveBeenCalledTimes(1);
  });

  it('runs a time-out twice, 1500 ms apart, and fails with the second error', async () => {
    vi.useFakeTimers();
    const operation = vi.fn().mockRejectedValueOnce('timed out 1').mockRejectedValueOnce('timed out 2');
    const result = retry_transient(operation);
    const outcome = result.catch((error) => error);
    await vi.advanceTimersByTimeAsync(1499);
    expect(operation).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(operation).toHaveBeenCalledTimes(2);
    await expect(outcome).resolves.toBe('timed out 2');
  });

  it('returns the result of a later attempt', async () => {
    const operation = vi.fn().mockRejectedValueOnce('os error 104').mockResolvedValueOnce(42);
    await expect(retry_transient(operation, 3, 0)).resolves.toBe(42);
    expect(operation).toHaveBeenCalledTimes(2);
  });
});

describe('fetch_startup_warning', () => {
  it.each([
    ['"The database was restored from a backup."', 'The database was restored from a backup.'],
    ['null', null],
  ])('reads %s', async (body, expected) => {
    const fetch = vi.fn(async (_url: string) => new Response(body, { status: 200 }));
    vi.stubGlobal('fetch', fetch);
    await expect(fetch_startup_warning()).resolves.toBe(expected);
    expect(fetch.mock.calls[0][0]).toBe('/ipc/get_startup_warning');
  });
});
