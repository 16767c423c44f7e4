// The end of the day: quit, and the program starts again with everything.
export const steps = [];
