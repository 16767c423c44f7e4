// The pairing module's file name with its content hash, given by the build
// (ui/pairing_module.ts).
declare module 'virtual:session-core-url' {
  const url: string;
  export default url;
}
