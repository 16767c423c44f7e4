import { mount } from 'svelte';
import './app.css';
import { check } from './lib/plugins/updater';
import { install_terminal_operations } from './lib/terminal';
import { pages } from './shell/pages';
import Shell from './shell/Shell.svelte';

install_terminal_operations();
const target = document.getElementById('app');
if (target) mount(Shell, { target, props: { pages, updater: { check } } });
