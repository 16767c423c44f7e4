import { mount } from 'svelte';
import './app.css';
import { check } from './lib/plugins/updater';
import { install_terminal_operations, start_connection_keeper } from './lib/terminal';
import { pages } from './shell/pages';
import Shell from './shell/Shell.svelte';

install_terminal_operations();
// Lives as long as the window: the heartbeat and the automatic sync end with it.
start_connection_keeper();
const target = document.getElementById('app');
if (target) mount(Shell, { target, props: { pages, updater: { check } } });
