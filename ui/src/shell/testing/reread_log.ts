// The reads again the reread probe page and the view within it made, in order.
export const rereads: string[] = [];
