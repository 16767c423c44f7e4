import { mount } from 'svelte';
import './app.css';
import { check } from './lib/plugins/updater';
import type { AppSettings } from './lib/workspace_settings.svelte';
import { install_terminal_operations, start_connection_keeper } from './lib/terminal';
import { read_figures_ahead } from './pages/dashboard/dashboard_loader.svelte';
import { pages } from './shell/pages';
import Shell from './shell/Shell.svelte';

install_terminal_operations();
// Lives as long as the window: the heartbeat and the automatic sync end with it.
start_connection_keeper();
const target = document.getElementById('app');
// The dashboard is the start page: its figures are read beside the shell's first reads.
if (target) mount(Shell, { target, props: { pages, updater: { check }, read_ahead: (settings: AppSettings) => read_figures_ahead(settings.shift_start) } });
