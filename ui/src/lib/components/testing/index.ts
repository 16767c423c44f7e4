export { install_browser_stubs } from './browser_stubs';
