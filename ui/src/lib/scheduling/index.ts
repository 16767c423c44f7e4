// The scheduler's rules over its in-memory week.
export * from './calendar';
export * from './cells';
export * from './conflicts';
export * from './shift_time';
export * from './planning';
