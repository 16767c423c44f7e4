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
  Status stopped;  // the sink's error, when it ended the request
};

void start_once(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  long status = 0;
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
      transfer.stopped = std::move(taken);
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return bytes;
}

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail[0] != '\0') text += std::string(": ") + detail;
  return text;
}

}  // namespace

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
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  // Worker threads: no SIGALRM-based name resolution time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, pass_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  if (!transfer.stopped) return fail(transfer.stopped.error());
  if (code != CURLE_OK) return fail(describe(code, detail));
  start_once(transfer);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout) {
  HttpResponse response;
  HttpBodySink sink;
  sink.on_chunk = [&response](std::string_view chunk) -> Status {
    response.body.append(chunk);
    return {};
  };
  auto status = http_get_streamed(url, timeout, sink);
  if (!status) return fail(status.error());
  response.status = *status;
  return response;
}

}  // namespace mt
