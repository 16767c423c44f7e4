// Raised after every write to the register of managed terminals, so that a
// view of the register reads it again: the connect and the sync passes write
// it while the device page shows it.
let revision = $state(0);

export function register_revision(): number {
  return revision;
}

export function note_register_change(): void {
  revision += 1;
}
