// The program's one HTTP client, over libcurl: a fresh handle per request,
// nothing kept between requests, certificates checked, a limit on the whole
// request from connecting until the body has been read. Remote configuration
// and the updater GET with it; the messaging client sends with http_send.
//
// No connection is ever reused: libcurl sends a request again on its own when
// a reused connection turns out dead, and for a message that can mean sending
// it twice.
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
#include <vector>

#include "core/result.hpp"

namespace mt {

struct HttpResponse {
  long status = 0;   // the HTTP status, never examined here
  std::string body;  // as received
  // http_send only: false when the transfer broke off after the status had
  // arrived (a body cut short, the time-out while the body came); `failure`
  // then holds libcurl's description and `body` what arrived.
  bool complete = true;
  std::string failure;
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

// `text` with every byte but the unreserved ones (letters, digits, "-._~")
// written as %XX: for query values that come from elsewhere.
std::string percent_encode(std::string_view text);

// One part of a multipart/form-data body; a part with a file name is sent as
// a file. An empty content type leaves libcurl's default.
struct HttpFormPart {
  std::string name;
  std::string data;
  std::string file_name;
  std::string content_type;
};

struct HttpRequest {
  enum class Method { Get, Post };
  Method method = Method::Get;
  std::string url;
  std::vector<std::string> headers;  // "Name: value", sent as given
  std::string body;                  // POST: sent as it is, when `form` is empty
  std::vector<HttpFormPart> form;    // POST: multipart/form-data, parts in order
  std::chrono::milliseconds timeout{0};          // the whole request, body included
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's own limit
  bool follow_redirects = false;  // when true, as http_get follows them
};

// Sends `request` on a new connection. Fails with libcurl's description when
// no status arrived: connection refused or dropped, TLS failure, time-out
// before the answer. Any status that arrived is a reply, whole or not
// (`complete`). A redirect not followed is a reply with its own status.
Result<HttpResponse> http_send(const HttpRequest& request);

}  // namespace mt
