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
#include <string>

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

}  // namespace mt
