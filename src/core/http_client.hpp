// The program's one HTTP client, over libcurl: a fresh handle per request,
// nothing kept between requests, certificates checked, a limit on the whole
// request from connecting until the body has been read. Remote configuration
// uses it; the messaging client and the updater build on it.
//
// http_global_init() runs curl_global_init once per process; the start of the
// program calls it before any thread exists, and every request calls it too
// so that tools and tests need not.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mt {

struct HttpResponse {
  long status = 0;   // the HTTP status, never examined here
  std::string body;  // as received
};

void http_global_init();

// GET `url` with no headers of its own, following at most 10 redirects over
// http and https only. Any transport failure or the time-out fails with
// libcurl's description ("Timeout was reached: ...", "Couldn't connect to
// server: ..."); an answer of any status is a success.
Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout);

// What a streaming GET reports while the answer arrives. `on_start` is called
// once, before the first chunk (or, for an empty body, once the request has
// ended), with the final answer's status and the length its headers announce
// (none for a chunked answer). `on_chunk` gets the body piece by piece; its
// error ends the request and is the request's error.
struct HttpBodySink {
  std::function<void(long status, std::optional<std::uint64_t> length)> on_start;
  std::function<Status(std::string_view chunk)> on_chunk;
};

// GET `url` as http_get does (same protocols, redirects and time-out over the
// whole request), handing the body to `sink` instead of keeping it. A body
// that ends before its announced length fails ("Transferred a partial
// file: ..."). Answers the final status.
Result<long> http_get_streamed(const std::string& url, std::chrono::milliseconds timeout, const HttpBodySink& sink);

}  // namespace mt
