import { mount } from 'svelte';
import './app.css';
import { check } from './lib/plugins/updater';
import { pages } from './shell/pages';
import Shell from './shell/Shell.svelte';

const target = document.getElementById('app');
if (target) mount(Shell, { target, props: { pages, updater: { check } } });
