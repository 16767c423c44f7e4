/*
 * Runs blocking HTTP requests through libcurl, with a new handle for each call and the same basic
 * options for all. http_get_streamed hands the body to the caller's sink as it arrives, and
 * http_get is built on it with a sink that gathers the body in a string. http_send builds its
 * request from an HttpRequest and gathers the body itself. They treat a broken transfer
 * differently: the GET functions fail, while http_send keeps an answer whose final status had
 * already arrived and marks it incomplete.
 */
#include "core/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "core/panic.hpp"

namespace mt {
namespace {

constexpr long kMaxRedirects = 10;
constexpr const char* kAllowedProtocols = "http,https";

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// The request's state as the write callback sees it.
struct Transfer {
  CURL* curl = nullptr;
  const HttpBodySink* sink = nullptr;
  bool started = false;
  Status stopped{};  // the sink's error, when it ended the request
};

// Reports the status and length once, before the first chunk. It waits until then because the
// final headers have been read by the time curl delivers body bytes.
void start_once(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  long status = 0;
  // curl gives -1 when the length is unknown, as with a chunked response; the sink then gets no
  // length rather than a huge unsigned number.
  curl_off_t length = -1;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (transfer.sink->on_start) {
    transfer.sink->on_start(status, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                                : std::nullopt);
  }
}

std::size_t pass_body(char* data, std::size_t size, std::size_t count, void* raw) {
  auto& transfer = *static_cast<Transfer*>(raw);
  start_once(transfer);
  const std::size_t bytes = size * count;
  if (transfer.sink->on_chunk) {
    if (auto taken = transfer.sink->on_chunk(std::string_view(data, bytes)); !taken) {
      // The sink's error is kept here because curl can only report a general write error for the
      // request it aborts.
      transfer.stopped = std::move(taken);
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return bytes;
}

// `detail` is the buffer given as CURLOPT_ERRORBUFFER. It must start out as an empty string, since
// curl may fail without writing to it.
std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0') text += std::string(": ") + detail;
  return text;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// What every request sets alike.
void set_common_options(CURL* curl, const std::string& url, std::chrono::milliseconds timeout, char* detail) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Worker threads: no SIGALRM-based name resolution time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // This limits the whole transfer, connecting and reading the body included; to curl, 0 means no
  // limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Both settings are needed: the first restricts the URL asked for, the second the places a
  // redirect may lead to.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
}

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

}  // namespace

// Each request function calls this before creating its handle; call_once lets several threads make
// their first request together.
void http_global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) panic("curl_global_init failed");
  });
}

Result<long> http_get_streamed(const std::string& url, std::chrono::milliseconds timeout, const HttpBodySink& sink) {
  http_global_init();
  std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
  if (!handle) return fail("curl_easy_init failed");
  CURL* curl = handle.get();

  Transfer transfer{curl, &sink};
  char detail[CURL_ERROR_SIZE] = {};
  set_common_options(curl, url, timeout, detail);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, pass_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  // Checked before `code`, because a stop by the sink also fails the transfer and curl's text
  // would hide the sink's reason.
  if (!transfer.stopped) return fail(transfer.stopped.error());
  if (code != CURLE_OK) return fail(describe(code, detail));
  // A response without a body never reaches pass_body, so on_start is called here instead.
  start_once(transfer);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An HTTP error such as 404 is still a successful result; the caller has to check the status.
  return status;
}

// Encodes byte by byte, so "é" in UTF-8 becomes "%C3%A9". "/" and "&" are encoded too, so this
// suits a single path segment or query value, not a whole URL.
std::string percent_encode(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte above 0x7F would be negative and the shift below would give an
    // index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

Result<HttpResponse> http_send(const HttpRequest& request) {
  http_global_init();
  std::unique_ptr<CURL, EasyHandleDeleter> handle(curl_easy_init());
  if (!handle) return fail("curl_easy_init failed");
  CURL* curl = handle.get();

  HttpResponse response;
  char detail[CURL_ERROR_SIZE] = {};
  set_common_options(curl, request.url, request.timeout, detail);
  // Zero leaves curl's own connect limit in force.
  if (request.connect_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);

  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  for (const auto& header : request.headers) {
    // On failure the old list is untouched and `headers` still frees it. On success the result is
    // usually the same head pointer, so ownership is released before the reset, which would
    // otherwise free the list just extended.
    curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
    if (grown == nullptr) return fail("curl_slist_append failed");
    (void)headers.release();
    headers.reset(grown);
  }
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, MimeDeleter> form;
  // GET ignores both form and body; for other methods a non-empty form wins over the body.
  if (request.method == HttpRequest::Method::Get) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (!request.form.empty()) {
    form.reset(curl_mime_init(curl));
    if (!form) return fail("curl_mime_init failed");
    for (const auto& field : request.form) {
      curl_mimepart* part = curl_mime_addpart(form.get());
      if (part == nullptr) return fail("curl_mime_addpart failed");
      curl_mime_name(part, field.name.c_str());
      curl_mime_data(part, field.data.data(), field.data.size());
      if (!field.file_name.empty()) curl_mime_filename(part, field.file_name.c_str());
      if (!field.content_type.empty()) curl_mime_type(part, field.content_type.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
  } else {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes. curl does not copy the body, so
    // `request` must stay unchanged until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }

  const CURLcode code = curl_easy_perform(curl);
  // Read before `code` is judged: a connection lost halfway through a 200 answer gives status 200,
  // the partial body and the failure text, while a time-out before any answer leaves no final
  // status and fails.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // 1xx answers are interim; only a final status counts as an answer.
  if (code != CURLE_OK && response.status < 200) return fail(describe(code, detail));
  if (code != CURLE_OK) {
    response.complete = false;
    response.failure = describe(code, detail);
  }
  return response;
}

Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout) {
  HttpResponse response;
  HttpBodySink sink;
  sink.on_chunk = [&response](std::string_view chunk) -> Status {
    response.body.append(chunk);
    return {};
  };
  auto status = http_get_streamed(url, timeout, sink);
  // The part already gathered is dropped when the transfer breaks off.
  if (!status) return fail(status.error());
  response.status = *status;
  return response;
}

}  // namespace mt
