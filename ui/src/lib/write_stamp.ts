// A count of the backend calls that may have changed stored data, so that a
// read shared between two screens is handed on only while nothing may have
// changed since it began. Reads of the database and the commands named as
// reads leave it alone, and so does the terminal's heartbeat, which stores
// nothing; every other call counts when it starts and when it ends, so a
// change that lands during a read is seen too.
const reads = /^(plugin:sql\|(select|load)$|plugin:updater\|check$|ping_device$|get_|list_|check_)/;

let calls = 0;

export function note_backend_call(name: string): void {
  if (!reads.test(name)) calls += 1;
}

export function write_stamp(): number {
  return calls;
}
