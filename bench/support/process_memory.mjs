// The memory of a process this one started, as the kernel counts it: its
// resident set now and at its highest (/proc/<pid>/status), in bytes.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';

const MIB = 1024 * 1024;
export const mib = (bytes) => `${(bytes / MIB).toFixed(1)} MiB`;

// The child of this process whose program name is `name` (as /proc/<pid>/stat
// gives it, at most 15 characters); null when there is none or several.
export function child_pid(name) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue; // ended while the folder was read
    }
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const close = stat.lastIndexOf(')');
    const comm = stat.slice(stat.indexOf('(') + 1, close);
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    if (ppid === process.pid && comm === name.slice(0, 15)) found.push(Number(entry));
  }
  return found.length === 1 ? found[0] : null;
}

function status_kib(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((text) => text.startsWith(`${field}:`));
  if (line === undefined) throw new Error(`no ${field} for process ${pid}`);
  return Number(line.split(/\s+/)[1]) * 1024;
}

export const resident_bytes = (pid) => status_kib(pid, 'VmRSS');
export const peak_resident_bytes = (pid) => status_kib(pid, 'VmHWM');

// Starts the peak over from the resident set as it is now.
export function reset_peak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}
