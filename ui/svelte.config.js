// Svelte compiler options: the defaults.
export default {};
