/*
 * Builds and checks the packets of single exchanges, and stacks session set-up, bulk reads and
 * queries on top of them. Requests pass through write_request and read_reply, which share the
 * session id and last reply id in TerminalConnection: a request derives its id from the last
 * accepted reply, and that reply sets the values for the next request. A session must be opened
 * first, because its reply supplies the session id later replies are compared with. Operations
 * that retry replace the socket and session once through reconnect_terminal_session, so a call
 * that succeeds may leave its connection with a new session.
 */
#include "terminal/zk_protocol.hpp"

#include "core/log.hpp"
#include "terminal/terminal_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

namespace mt::terminal {
namespace {

constexpr std::string_view kLogTarget = "app_lib::zk_protocol";
constexpr std::uint32_t kKeyConstant = 0x79327D61;
// A chunk of this size or less is not halved again. From 65472 the sizes run 32736, 16368, 8184,
// 4092, 2046, 1023 and 511, so a terminal refusing each request for a large table is asked 8 times
// 3, or 24, times.
constexpr std::uint32_t kLastChunkToGiveUp = 512;
constexpr int kTriesPerChunk = 3;
// Limits what draining can remove: header and body must fit in the peek together, so a body of up
// to 120 bytes is discarded and a longer one stays.
constexpr std::size_t kDrainPeekBytes = 128;

// These four helpers work byte by byte, which fixes the wire order as little-endian on every host.
std::uint16_t read_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Widening before the shift matters for the top byte: as a plain int, a value of 128 or more
// shifted by 24 would reach the sign bit.
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// Steps 1 to 3 of the checksum: the 16-bit words summed with end-around
// folding, an odd last byte added unpaired.
std::uint32_t folded_sum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  // After each word the sum is at most 65535, so a packet of any length cannot overflow it.
  // Exactly 65535 is left unfolded.
  for (; i + 1 < bytes.size(); i += 2) {
    sum += read_u16(bytes.data() + i);
    if (sum >= 65536) sum -= 65535;
  }
  if (i < bytes.size()) sum += bytes[i];
  while (sum > 65535) sum -= 65535;
  return sum;
}

// A first CONNECT has the words 1000, 0, 0 and 65534. They fold to 66534 - 65535 = 999, and the
// checksum is 65534 - 999 = 64535. A sum of 65535 would make the subtraction wrap, so it gives
// 65534 instead.
std::uint16_t checksum_of_sum(std::uint32_t sum) {
  return static_cast<std::uint16_t>(sum < 65535 ? 65534 - sum : 65534);
}

// Ids wrap after 65534. A new session starts with 0xFFFE (65534) as its last id, so its first
// request carries 0. An old id of 65535, possible after a CONNECT reply whose id is not checked,
// gives 1.
std::uint16_t next_reply_id(std::uint16_t old) {
  std::uint32_t next = static_cast<std::uint32_t>(old) + 1;
  if (next >= 65535) next -= 65535;
  return static_cast<std::uint16_t>(next);
}

std::uint16_t previous_reply_id(std::uint16_t sent) { return sent == 0 ? 65534 : static_cast<std::uint16_t>(sent - 1); }

void warn(const std::string& message) { log::warn(kLogTarget, message); }

// What the session's owner needs to renew a socket: the same resolution and
// socket set-up as a first connect, with the renewal's own prefixes.
struct SocketPrefixes {
  const char* connect;
  const char* read_timeout;
  const char* write_timeout;
  const char* nodelay;
};
constexpr SocketPrefixes kConnectPrefixes{"TCP connect failed: ", "set read timeout failed: ",
                                          "set write timeout failed: ", "set nodelay failed: "};
constexpr SocketPrefixes kReconnectPrefixes{"reconnect TCP connect failed: ", "reconnect set read timeout failed: ",
                                            "reconnect set write timeout failed: ", "reconnect set nodelay failed: "};

Result<TcpStream> open_socket(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                              const SocketPrefixes& prefixes) {
  // Resolution failures carry no prefix, so a first connect and a renewal report them in the same
  // words.
  auto address = resolve_first_address(host, port);
  if (!address) {
    if (address.error().kind == ResolveFailure::NoAddress)
      return fail("could not resolve " + host + ":" + std::to_string(port));
    return fail("DNS resolution failed: " + address.error().text);
  }
  auto stream = TcpStream::connect(*address, timeout);
  if (!stream) return fail(prefixes.connect + stream.error());
  if (auto s = stream->set_read_timeout(timeout); !s) return fail(prefixes.read_timeout + s.error());
  if (auto s = stream->set_write_timeout(timeout); !s) return fail(prefixes.write_timeout + s.error());
  if (auto s = stream->set_nodelay(); !s) return fail(prefixes.nodelay + s.error());
  return std::move(*stream);
}

// Lists the bytes as sent, closing zero included: "MAC" becomes "[77, 65, 67, 0]". The unsigned
// loop variable keeps bytes above 127 from printing as negative numbers.
std::string key_list(std::string_view key) {
  std::string text = "[";
  for (unsigned char c : key) text += std::to_string(c) + ", ";
  return text + "0]";
}

// Value of an option reply: after the first "=", cut at the first zero byte.
std::string option_value(const Bytes& payload) {
  std::span<const std::uint8_t> value(payload);
  // "MAC=ab" followed by a zero byte gives "ab". Without an equals sign the text starts at the
  // first byte, and without a zero byte it runs to the end. Later equals signs stay in the value.
  auto equals = std::find(value.begin(), value.end(), static_cast<std::uint8_t>('='));
  if (equals != value.end()) value = value.subspan(static_cast<std::size_t>(equals - value.begin()) + 1);
  auto end = std::find(value.begin(), value.end(), static_cast<std::uint8_t>(0));
  return utf8_lossy(value.first(static_cast<std::size_t>(end - value.begin())));
}

std::string without_equals(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return text;
}

// One request on the wire; the reply id it carries.
Result<std::uint16_t> write_request(TerminalConnection& connection, std::uint16_t command,
                                    std::span<const std::uint8_t> payload) {
  // The connection's last id is not advanced here. Only an accepted reply moves it, so after a
  // failed exchange the next request carries the same id again.
  const std::uint16_t old_id = connection.last_reply_id;
  const std::uint16_t sent_id = next_reply_id(old_id);
  // Eight bytes of TCP header, eight of inner header, then the payload: a 4-byte AUTH proof makes
  // a frame of 20 bytes that announces 12. The vector starts zeroed, and the checksum relies on
  // its own field still being zero while the packet is summed.
  Bytes frame(16 + payload.size());
  std::uint8_t* inner = frame.data() + 8;
  frame[0] = 0x50;
  frame[1] = 0x50;
  frame[2] = 0x82;
  frame[3] = 0x7D;
  put_u32(&frame[4], static_cast<std::uint32_t>(8 + payload.size()));
  put_u16(inner, command);
  put_u16(inner + 4, connection.session_id);
  put_u16(inner + 6, old_id);
  std::copy(payload.begin(), payload.end(), inner + 8);
  // The checksum covers the previous reply id; the packet carries the next.
  put_u16(inner + 2, terminal_checksum(std::span<const std::uint8_t>(inner, 8 + payload.size())));
  put_u16(inner + 6, sent_id);
  if (auto written = connection.socket.write_all(frame); !written) return fail("write error: " + written.error());
  return sent_id;
}

// One packet answering the request sent with `sent_id`, read and validated.
// Each read alone obeys the socket's time-out; the reply as a whole ends by a
// deadline grown with its announced size, so a peer trickling bytes cannot
// hold the call, the operation lock and the exit for long. An exchange of
// several packets passes one `overall` deadline for all of them.
Result<TerminalReply> read_reply(TerminalConnection& connection, std::uint16_t command, std::uint16_t sent_id,
                                 std::optional<std::chrono::steady_clock::time_point> overall = std::nullopt) {
  // Taken before the header is read, so time spent waiting for the header also counts against the
  // payload's deadline.
  const auto started = std::chrono::steady_clock::now();
  std::array<std::uint8_t, 8> header{};
  if (auto read = connection.socket.read_exact(header, overall.value_or(started + connection.timeout)); !read) {
    return fail("read header error: " + read.error());
  }
  const std::uint16_t magic1 = read_u16(&header[0]);
  const std::uint16_t magic2 = read_u16(&header[2]);
  if (magic1 != 0x5050 || magic2 != 0x7D82) return fail("invalid TCP magic: " + hex4(magic1) + " " + hex4(magic2));
  const std::uint32_t length = read_u32(&header[4]);
  // The length comes from the peer and is checked before it decides the size of the allocation.
  if (length > kMaxReplyLength) return fail("response too large: " + std::to_string(length) + " bytes");
  Bytes reply(length);
  if (length > 0) {
    const auto deadline = overall.value_or(started + exchange_time_limit(connection.timeout, length));
    if (auto read = connection.socket.read_exact(reply, deadline); !read) {
      return fail("read payload error: " + read.error());
    }
  }
  // Checked after the read, so a short packet has already been taken off the socket. The header
  // fields below need these eight bytes.
  if (length < 8) return fail("response payload too short");

  const std::uint16_t claimed = read_u16(&reply[2]);
  // The sum must be taken as the sender took it, with the checksum field at zero.
  reply[2] = reply[3] = 0;
  const std::uint32_t sum = folded_sum(reply);
  // Two neighbouring forms are accepted: for a sum of 999 these are 64536 and the 64535 that
  // write_request would produce. The folded sum never exceeds 65535, so the subtraction cannot go
  // negative.
  if (claimed != static_cast<std::uint16_t>(65535 - sum) && claimed != checksum_of_sum(sum))
    return fail("invalid checksum: claimed " + hex4(claimed));

  const std::uint16_t code = read_u16(&reply[0]);
  const std::uint16_t session = read_u16(&reply[4]);
  const std::uint16_t reply_id = read_u16(&reply[6]);
  // A CONNECT reply is exempt because it hands out the session id; there is nothing to compare it
  // with yet.
  if (command != CMD_CONNECT) {
    if (code != CMD_DATA && session != connection.session_id)
      return fail("session id mismatch: expected " + std::to_string(connection.session_id) + " got " +
                  std::to_string(session));
    // The terminal may echo the id carried by the packet or the one its checksum was computed
    // over: for request 7 both 7 and 6 pass, for request 0 both 0 and 65534.
    if (reply_id != sent_id && reply_id != previous_reply_id(sent_id))
      return fail("reply id mismatch: expected " + std::to_string(sent_id) + " got " + std::to_string(reply_id));
  }
  // The session of a data packet was not checked above, so it must not replace the known one.
  if (code != CMD_DATA) connection.session_id = session;
  // The terminal's id is adopted as it came. If it answered request 7 with 6, the next request
  // carries 7 again.
  connection.last_reply_id = reply_id;
  reply.erase(reply.begin(), reply.begin() + 8);
  return TerminalReply{code, std::move(reply)};
}

// What one READ_BUFFER exchange gave: the reply's code and, for CMD_DATA,
// the chunk's bytes. `adds_up` is false when the terminal's own packets
// disagree about the chunk's size.
struct ChunkAnswer {
  std::uint16_t code = 0;
  Bytes bytes;
  bool adds_up = true;
};

// Terminals answer READ_BUFFER with one CMD_DATA packet, or with
// PREPARE_DATA (its first four bytes announcing the size), DATA packets up to
// that size and a closing ACK_OK. Both come back as CMD_DATA with the bytes.
Result<ChunkAnswer> exchange_chunk(TerminalConnection& connection, std::span<const std::uint8_t> request,
                                   std::uint32_t asked) {
  auto sent_id = write_request(connection, CMD_READ_BUFFER, request);
  if (!sent_id) return fail(std::move(sent_id).error());
  auto reply = read_reply(connection, CMD_READ_BUFFER, *sent_id);
  if (!reply) return fail(std::move(reply).error());
  // Other codes go back unchanged with adds_up true, which lets the caller tell a refusal, which
  // it may retry, from packets that contradict each other.
  if (reply->code != CMD_PREPARE_DATA) return ChunkAnswer{reply->code, std::move(reply->payload)};

  // Starts as not adding up and already marked CMD_DATA, so each early return below makes the
  // caller abandon the session instead of asking again. Only a complete chunk with its closing
  // ACK_OK changes that.
  ChunkAnswer answer{CMD_DATA, {}, false};
  if (reply->payload.size() < 4) return answer;
  const std::uint32_t announced = read_u32(reply->payload.data());
  // Also bounds the reservation below, since the caller asks for at most kFirstChunkSize bytes.
  if (announced != asked) return answer;
  answer.bytes.reserve(announced);
  // The data packets and the closing one share one deadline: many small
  // packets, each in time, must not stretch the exchange without bound.
  const auto deadline = std::chrono::steady_clock::now() + exchange_time_limit(connection.timeout, announced);
  // All packets of the chunk are checked against the one id sent, as no further request goes out
  // between them. The last packet can overshoot the announced size, which is why the total is
  // compared again after the loop.
  while (answer.bytes.size() < announced) {
    auto data = read_reply(connection, CMD_READ_BUFFER, *sent_id, deadline);
    if (!data) return fail(std::move(data).error());
    if (data->code != CMD_DATA) return answer;
    answer.bytes.insert(answer.bytes.end(), data->payload.begin(), data->payload.end());
  }
  if (answer.bytes.size() != announced) return answer;
  auto closing = read_reply(connection, CMD_READ_BUFFER, *sent_id, deadline);
  if (!closing) return fail(std::move(closing).error());
  answer.adds_up = closing->code == CMD_ACK_OK;
  return answer;
}

// One attempt of a buffered read: PREPARE_BUFFER, then the data inline or in
// chunks.
Result<Bytes> buffer_read_attempt(TerminalConnection& connection, std::uint16_t table, std::uint32_t filter) {
  // Byte 0 is 1, bytes 1 and 2 hold the table, bytes 3 to 6 the filter, and the last four stay
  // zero.
  std::array<std::uint8_t, 11> descriptor{};
  descriptor[0] = 1;
  put_u16(&descriptor[1], table);
  put_u32(&descriptor[3], filter);
  auto prepared = send_terminal_command(connection, CMD_PREPARE_BUFFER, descriptor);
  if (!prepared) return fail(std::move(prepared).error());

  // The whole table came in this reply, so there are no chunks to request and no CMD_FREE_DATA is
  // sent.
  if (prepared->code == CMD_DATA) {
    drain_pending_packets(connection.socket);
    return std::move(prepared->payload);
  }
  if (prepared->code != CMD_ACK_OK) {
    return fail("unexpected prepare-buffer reply (code " + std::to_string(prepared->code) + ", " +
                std::to_string(prepared->payload.size()) + " bytes)");
  }
  // The size sits in bytes 1 to 4, after one byte that is not read here.
  if (prepared->payload.size() < 5) return fail("short prepare-buffer reply");
  const std::uint32_t size = read_u32(&prepared->payload[1]);
  if (size > kMaxTableSize) return fail("prepare-buffer size header out of range (" + std::to_string(size) + " bytes)");

  // read_reply takes whatever packet comes next, so a leftover one would be taken for the answer
  // to the first chunk request.
  drain_pending_packets(connection.socket);
  Bytes buffer;
  buffer.reserve(size);
  // Once reduced, the chunk size stays reduced for the rest of the table.
  std::uint32_t chunk = kFirstChunkSize;
  std::uint32_t offset = 0;
  while (offset < size) {
    // A table of 100000 bytes is read as 65472 bytes at offset 0 and 34528 at offset 65472. An
    // empty table skips the loop and gives an empty buffer.
    const std::uint32_t n = std::min(size - offset, chunk);
    std::array<std::uint8_t, 8> request{};
    put_u32(&request[0], offset);
    put_u32(&request[4], n);
    const std::string chunk_failure =
        "read_chunk failed at offset " + std::to_string(offset) + " size " + std::to_string(n);
    std::string failure;
    bool appended = false;
    for (int attempt = 0; attempt < kTriesPerChunk; ++attempt) {
      auto answer = exchange_chunk(connection, request, n);
      // A failed exchange ends the tries at this size at once; only a refusal by reply code is
      // repeated with the same offset and length.
      if (!answer) {
        failure = std::move(answer).error();
        break;
      }
      if (answer->code != CMD_DATA) {
        failure = chunk_failure;
        continue;
      }
      // A payload of another length is the rest of a split chunk or a late
      // answer to an earlier request: appending it would shift every later
      // record, and retrying on this socket would meet the same leftovers.
      // Only a new session clears them. Packets that disagree about the
      // size leave the same doubt.
      if (!answer->adds_up || answer->bytes.size() != n) return fail(chunk_failure);
      buffer.insert(buffer.end(), answer->bytes.begin(), answer->bytes.end());
      offset += n;
      appended = true;
      break;
    }
    if (appended) continue;
    if (n <= kLastChunkToGiveUp) return fail(std::move(failure));
    // The offset has not moved, so the smaller request starts at the same byte and the buffer
    // stays without gaps.
    chunk = n / 2;
  }
  auto freed = send_terminal_command(connection, CMD_FREE_DATA);
  (void)freed;  // the table is complete; a refused release changes nothing for us
  return buffer;
}

Result<TerminalSizes> sizes_from(const Bytes& payload) {
  const std::size_t length = payload.size();
  TerminalSizes sizes;
  // The long form is tested first because it also satisfies the short form's minimum. Capacities
  // are filled only as far as the reply reaches: 64 bytes give the user capacity, 68 both, and
  // fewer leave them at 0.
  if (length >= 36) {
    sizes.users = read_u32(&payload[16]);
    sizes.records = read_u32(&payload[32]);
    if (length >= 64) sizes.user_capacity = read_u32(&payload[60]);
    if (length >= 68) sizes.record_capacity = read_u32(&payload[64]);
    return sizes;
  }
  // Replies of 9 to 35 bytes carry just the two counts, at other offsets, and the capacities stay
  // 0.
  if (length >= 9) {
    sizes.users = read_u32(&payload[1]);
    sizes.records = read_u32(&payload[5]);
    return sizes;
  }
  return fail("read_sizes response too short (" + std::to_string(length) + " bytes)");
}

}  // namespace

std::chrono::milliseconds exchange_time_limit(std::chrono::milliseconds timeout, std::uint32_t reply_length) {
  // A full chunk of 65472 bytes adds 3996 ms, so with the 10-second time-out it may take 13996 ms;
  // a 1 MiB reply may take 74 seconds. The 64-bit product keeps large lengths from wrapping.
  return timeout + std::chrono::milliseconds(std::uint64_t{reply_length} * 1000 / kExchangeFloorRate);
}

std::uint16_t terminal_checksum(std::span<const std::uint8_t> bytes) { return checksum_of_sum(folded_sum(bytes)); }

Result<TerminalReply> send_terminal_command(TerminalConnection& connection, std::uint16_t command,
                                            std::span<const std::uint8_t> payload) {
  auto sent_id = write_request(connection, command, payload);
  if (!sent_id) return fail(std::move(sent_id).error());
  return read_reply(connection, command, *sent_id);
}

// Reverses the key's bits, adds the session id with wrap-around, swaps the 16-bit halves, clears
// bits 16 to 23 and applies the constant. Key 0 with session 0x04D2 gives 0x000004D2, then
// 0x04D20000, 0x04000000 and finally 0x7D327D61. The result depends on the session, so a proof
// cannot be reused after a reconnect that brings another session id.
std::uint32_t transform_communication_key(std::uint32_t key, std::uint16_t session_id) {
  std::uint32_t reversed = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (key & (1u << bit)) reversed |= 1u << (31 - bit);
  }
  std::uint32_t value = reversed + session_id;
  value = (value << 16) | (value >> 16);
  value &= ~0x00FF0000u;
  return value ^ kKeyConstant;
}

Result<TerminalConnection> connect_terminal(const std::string& host, std::uint16_t port, std::uint32_t key,
                                            std::chrono::milliseconds timeout) {
  auto socket = open_socket(host, port, timeout, kConnectPrefixes);
  if (!socket) return fail(std::move(socket).error());
  // The default session id 0 and last reply id 0xFFFE are the state a CONNECT must start from.
  TerminalConnection connection;
  connection.host = host;
  connection.port = port;
  connection.key = key;
  connection.timeout = timeout;
  connection.socket = std::move(*socket);
  if (auto opened = open_terminal_session(connection, key); !opened) return fail(std::move(opened).error());
  return connection;
}

// Expects a fresh socket with the session fields at their starting values. An ACK_OK to CONNECT
// completes the session without using the key; only CMD_ACK_UNAUTH leads to the AUTH step.
Status open_terminal_session(TerminalConnection& connection, std::uint32_t key) {
  auto reply = send_terminal_command(connection, CMD_CONNECT);
  if (!reply) return fail(std::move(reply).error());
  if (reply->code == CMD_ACK_OK) return {};
  if (reply->code != CMD_ACK_UNAUTH) return fail("connect failed (response " + std::to_string(reply->code) + ")");
  std::array<std::uint8_t, 4> proof{};
  // read_reply has already stored the session id from the refusing CONNECT reply, and the proof
  // must be computed with that id.
  put_u32(proof.data(), transform_communication_key(key, connection.session_id));
  auto auth = send_terminal_command(connection, CMD_AUTH, proof);
  if (!auth) return fail(std::move(auth).error());
  if (auth->code != CMD_ACK_OK) return fail("authentication failed");
  drain_pending_packets(connection.socket);
  return {};
}

Status reconnect_terminal_session(TerminalConnection& connection) {
  auto socket = open_socket(connection.host, connection.port, connection.timeout, kReconnectPrefixes);
  if (!socket) return fail(std::move(socket).error());
  // The old socket is replaced only after the new one is open, so a failed connect leaves the
  // connection as it was. The old session gets no CMD_EXIT.
  connection.socket = std::move(*socket);
  // Both fields must be reset before CONNECT, or the new session would start with the old one's id
  // and numbering.
  connection.session_id = 0;
  connection.last_reply_id = 0xFFFE;
  return open_terminal_session(connection, connection.key);
}

// A refusal by reply code renews the session and repeats the command once, so the terminal may
// receive it twice. A failed exchange is returned at once without a repeat. `label` opens the
// error texts for a refusal or a failed renewal.
Status run_terminal_command(TerminalConnection& connection, std::uint16_t command,
                            std::span<const std::uint8_t> payload, std::string_view label) {
  const std::string name(label);
  for (int attempt = 0;; ++attempt) {
    auto reply = send_terminal_command(connection, command, payload);
    if (!reply) return fail(std::move(reply).error());
    if (reply->code == CMD_ACK_OK) return {};
    const std::string code = std::to_string(reply->code);
    if (attempt > 0) return fail(name + " failed (response " + code + ")");
    warn(name + " got reply code " + code + " \u2014 reconnecting session");
    if (auto renewed = reconnect_terminal_session(connection); !renewed)
      return fail(name + " failed; reconnect failed: " + renewed.error());
  }
}

// Discards complete small packets that have already arrived, without waiting for more. Each one is
// peeked first and read only when all of it is there, so the stream stays on a packet boundary.
void drain_pending_packets(TcpStream& socket) {
  socket.set_nonblocking(true);
  std::array<std::uint8_t, kDrainPeekBytes> peeked{};
  Bytes discard;
  for (;;) {
    const long seen = socket.peek(peeked);
    if (seen < 8) break;
    const std::uint32_t length = read_u32(&peeked[4]);
    // A packet that is incomplete or larger than the peek stays untouched; reading part of it
    // would leave the next reply starting in the middle of a packet.
    if (length > kMaxReplyLength || static_cast<std::uint64_t>(seen) < std::uint64_t{length} + 8) break;
    discard.resize(length + 8);
    if (!socket.read_exact(discard)) break;
  }
  // Each way out of the loop comes through here; the exchanges that follow rely on blocking reads.
  socket.set_nonblocking(false);
}

namespace {

// One attempt without renewal. The fixed text replaces the reply code, while a failed exchange
// keeps its own message.
Status single_command(TerminalConnection& connection, std::uint16_t command, const char* refused_text) {
  auto reply = send_terminal_command(connection, command);
  if (!reply) return fail(std::move(reply).error());
  if (reply->code != CMD_ACK_OK) return fail(refused_text);
  return {};
}

}  // namespace

Status disable_terminal(TerminalConnection& connection) {
  return single_command(connection, CMD_DISABLEDEVICE, "disable_device failed");
}

Status enable_terminal(TerminalConnection& connection) {
  return single_command(connection, CMD_ENABLEDEVICE, "enable_device failed");
}

Status exit_terminal_session(TerminalConnection& connection) {
  auto reply = send_terminal_command(connection, CMD_EXIT);
  if (!reply) return fail(std::move(reply).error());
  if (reply->code != CMD_ACK_OK) return fail("disconnect failed (response " + std::to_string(reply->code) + ")");
  return {};
}

// Taking the connection into a local closes the socket on return, whatever the terminal answers.
// The call still waits for the reply to CMD_EXIT and can block until the time-out.
void retire_terminal_connection(TerminalConnection&& connection) {
  TerminalConnection retired = std::move(connection);
  auto ended = exit_terminal_session(retired);
  (void)ended;  // the socket closes either way
}

// Any failure of the first attempt, whether a refusal, a size mismatch or a broken socket, leads
// to one renewal. The second attempt starts again at offset 0, so bytes from two sessions are
// never joined, and its error is the one returned.
Result<Bytes> read_terminal_buffer(TerminalConnection& connection, std::uint16_t table, std::uint32_t filter) {
  auto first = buffer_read_attempt(connection, table, filter);
  if (first) return first;
  warn("buffer read (cmd " + std::to_string(table) + ") broken (" + first.error() + ") \u2014 reconnecting session");
  if (auto renewed = reconnect_terminal_session(connection); !renewed)
    return fail(first.error() + "; reconnect failed: " + renewed.error());
  return buffer_read_attempt(connection, table, filter);
}

Result<Bytes> read_user_buffer(TerminalConnection& connection) {
  return read_terminal_buffer(connection, CMD_USERTEMP_RRQ, 5);
}

Result<Bytes> read_attendance_buffer(TerminalConnection& connection) {
  return read_terminal_buffer(connection, CMD_ATTLOG_RRQ, 0);
}

Result<TerminalSizes> read_terminal_sizes(TerminalConnection& connection) {
  for (int attempt = 0;; ++attempt) {
    auto reply = send_terminal_command(connection, CMD_GET_FREE_SIZES);
    // Only a refused reply is worth a renewal here; a failed exchange ends the call, as in
    // run_terminal_command.
    if (!reply) return fail(std::move(reply).error());
    if (reply->code == CMD_ACK_OK) return sizes_from(reply->payload);
    const std::string code = std::to_string(reply->code);
    if (attempt > 0)
      return fail("read sizes failed (response " + code + ", " + std::to_string(reply->payload.size()) + " bytes)");
    warn("free-sizes reply broken (code " + code + ") \u2014 reconnecting session");
    if (auto renewed = reconnect_terminal_session(connection); !renewed)
      return fail("read_sizes reconnect failed: " + renewed.error());
  }
}

Result<std::string> read_terminal_option(TerminalConnection& connection, std::string_view key) {
  Bytes request(key.begin(), key.end());
  // The key goes out with a closing zero byte.
  request.push_back(0);
  const std::string failure = "option read failed for " + key_list(key);
  for (int attempt = 0;; ++attempt) {
    auto reply = send_terminal_command(connection, CMD_OPTIONS_RRQ, request);
    // Unlike the size query, a failed exchange is retried here just like a refusal. The final
    // error names only the key, and the cause of the failure is dropped.
    if (reply && reply->code == CMD_ACK_OK) return option_value(reply->payload);
    if (attempt > 0) return fail(failure);
    // The key is written as the terminal saw it, zero byte included.
    warn("option read failed for " + std::string(key) + std::string(1, '\0') + " \u2014 reconnecting session");
    if (auto renewed = reconnect_terminal_session(connection); !renewed)
      return fail(failure + "; reconnect failed: " + renewed.error());
  }
}

Result<std::string> read_terminal_serial(TerminalConnection& connection) {
  auto value = read_terminal_option(connection, "~SerialNumber");
  if (!value) return value;
  // option_value cuts at the first equals sign only; this removes the remaining ones, so "A=1"
  // becomes "A1".
  return without_equals(std::move(*value));
}

Result<std::string> read_terminal_platform(TerminalConnection& connection) {
  auto value = read_terminal_option(connection, "~Platform");
  if (!value) return value;
  return without_equals(std::move(*value));
}

std::string read_terminal_device_name(TerminalConnection& connection) {
  auto value = read_terminal_option(connection, "~DeviceName");
  return value ? std::move(*value) : std::string();
}

// The reply is bare text up to the first zero byte, with no "name=" part to strip. A refusal is
// final, with no renewal.
Result<std::string> read_terminal_firmware(TerminalConnection& connection) {
  auto reply = send_terminal_command(connection, CMD_GET_VERSION);
  if (!reply) return fail(std::move(reply).error());
  if (reply->code != CMD_ACK_OK)
    return fail("get firmware version failed (response " + std::to_string(reply->code) + ")");
  const auto& payload = reply->payload;
  auto end = std::find(payload.begin(), payload.end(), static_cast<std::uint8_t>(0));
  return utf8_lossy(std::span<const std::uint8_t>(payload.data(), static_cast<std::size_t>(end - payload.begin())));
}

// Serial, firmware and platform are required, and the first of them to fail ends the query. Device
// name and MAC are optional and become empty text on failure, so an empty value can also mean the
// read failed.
Result<DeviceInfo> read_terminal_info(TerminalConnection& connection) {
  DeviceInfo info;
  auto serial = read_terminal_serial(connection);
  if (!serial) return fail(std::move(serial).error());
  info.serial = std::move(*serial);
  auto firmware = read_terminal_firmware(connection);
  if (!firmware) return fail(std::move(firmware).error());
  info.firmware = std::move(*firmware);
  auto platform = read_terminal_platform(connection);
  if (!platform) return fail(std::move(platform).error());
  info.platform = std::move(*platform);
  info.device_name = read_terminal_device_name(connection);
  auto mac = read_terminal_option(connection, "MAC");
  info.mac = mac ? std::move(*mac) : std::string();
  return info;
}

}  // namespace mt::terminal
