// node-zklib takes one packet from each read of its socket, as a terminal's
// slow link hands them over; on loopback several arrive in one read, so the
// socket's reads are handed to it one whole packet at a time. Without this
// it does not read a log sent in the three-packet form on loopback.
export function onePacketPerRead(socket) {
  const emit = socket.emit.bind(socket);
  let pending = Buffer.alloc(0);
  socket.emit = (name, ...args) => {
    if (name !== 'data') return emit(name, ...args);
    pending = Buffer.concat([pending, args[0]]);
    while (pending.length >= 8 && pending.length >= 8 + pending.readUInt32LE(4)) {
      const length = 8 + pending.readUInt32LE(4);
      const packet = pending.subarray(0, length);
      pending = pending.subarray(length);
      emit('data', packet);
    }
    return true;
  };
}
