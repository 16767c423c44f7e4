// The USB import dialog alone, for the browser tests, until a page mounts it:
// the interface's styles, language and notifications, the dialog opened at
// once, and what it reported kept on the window for the test to read.
import { mount, unmount } from 'svelte';
import '../../src/app.css';
import { set_language } from '../../src/lib/i18n';
import UsbImportWizard from '../../src/pages/attendance/UsbImportWizard.svelte';
import ToastStack from '../../src/shell/ToastStack.svelte';

declare global {
  interface Window {
    __usb: { closed: number; completed: number };
  }
}

set_language(new URLSearchParams(location.search).get('lang') ?? 'en');
window.__usb = { closed: 0, completed: 0 };
mount(ToastStack, { target: document.getElementById('toasts')! });

const wizard = mount(UsbImportWizard, {
  target: document.getElementById('app')!,
  props: {
    onClose: () => {
      window.__usb.closed++;
      void unmount(wizard);
    },
    onComplete: () => window.__usb.completed++,
  },
});
