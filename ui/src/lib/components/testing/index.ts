export { install_browser_stubs } from './browser_stubs';
export { expect_modal_closed, open_modal_by_keyboard, tab_stops_inside } from './modal_checks';
export { finish_animations_at_once, give_row_lists_height } from './layout_stubs';
export { element_holding, laid_out_direction } from './text_direction';
