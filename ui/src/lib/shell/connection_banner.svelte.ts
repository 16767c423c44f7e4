// The bar across the top of the window that says the terminal connection was
// lost. The connection code shows and hides it; while its reconnect runs the
// bar's Diagnose button is busy.
export type ConnectionLostBanner = { shown: boolean; message: string; busy: boolean };

export const connection_lost_banner: ConnectionLostBanner = $state({ shown: false, message: '', busy: false });

export function show_connection_lost(message: string): void {
  connection_lost_banner.message = message;
  connection_lost_banner.shown = true;
}

export function hide_connection_lost(): void {
  connection_lost_banner.shown = false;
  connection_lost_banner.message = '';
  connection_lost_banner.busy = false;
}

export function set_connection_lost_busy(busy: boolean): void {
  connection_lost_banner.busy = busy;
}
