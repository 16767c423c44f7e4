// The terminal link's memory (managed terminals, runs, identities, layout
// profiles, identity mappings, push state, event log) and the sync's writes of
// punches and employees, over the interface's own connection. Every value is
// bound; only fixed column names and placeholder numbers are spliced in, and
// no operation opens a transaction.
export * from './shapes';
export * from './devices';
export * from './register_revision.svelte';
export * from './profiles';
export * from './mappings';
export * from './push_state';
export * from './writes';
