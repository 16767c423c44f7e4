// Typed wrappers of the backend's commands, one module per owning subsystem.
export * from './remote_config';
export * from './review';
export * from './recalculation';
export * from './usb_import';
export * from './terminal';
export * from './leave';
export * from './shifts';
export * from './absence';
export * from './deductions';
export * from './payroll';
export * from './loans';
export * from './whatsapp';
export * from './diagnostics';
export * from './data_quality';
export * from './hours_summary';
export * from './corrections';
export * from './dashboard';
