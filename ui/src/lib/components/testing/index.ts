export { install_browser_stubs } from './browser_stubs';
export { expect_modal_closed, open_modal_by_keyboard, tab_stops_inside } from './modal_checks';
