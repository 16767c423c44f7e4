// The interface document itself; held in one object so tests can watch a reload.
export const app_window = {
  reload(): void {
    location.reload();
  },
};
