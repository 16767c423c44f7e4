/*
 * Asks for an update and installs one in a single pass. check turns the service's answer into an
 * offer, no offer or an error. download_and_install takes the lock for the whole run and calls
 * install, which prepares the signature verifier, streams the body into a replacement file, reads
 * that file back through the verifier and commits it last. A step that fails returns its error
 * before the commit is reached.
 */
#include "shell/updater.hpp"

#include <sys/stat.h>

#include "core/atomic_file.hpp"
#include "core/http_client.hpp"
#include "core/os_error.hpp"
#include "core/text_encoding.hpp"
#include "shell/minisign.hpp"

namespace mt::shell {
namespace {

constexpr long kNoUpdate = 204;
constexpr long kOk = 200;

std::string status_text(const char* what, long status) {
  return std::string(what) + " answered status " + std::to_string(status);
}

// The setting is base64 around the minisign text, so it is decoded first and the result is then
// parsed as a key.
Result<MinisignPublicKey> configured_key(const UpdateSettings& settings) {
  auto file = decode_base64(settings.public_key);
  if (!file) return fail("the update public key is not base64");
  return parse_minisign_public_key(*file);
}

Result<MinisignSignature> offered_signature(const OfferedUpdate& update) {
  auto file = decode_base64(update.signature);
  if (!file || file->empty()) return fail("the update signature is not base64 of a minisign signature");
  return parse_minisign_signature(*file);
}

}  // namespace

Updater::Updater(UpdateSettings settings, std::string program_file, std::string running_version, std::string platform)
    : settings_(std::move(settings)),
      program_file_(std::move(program_file)),
      running_version_(std::move(running_version)),
      platform_(std::move(platform)) {}

Result<std::optional<OfferedUpdate>> Updater::check(std::chrono::milliseconds timeout) const {
  if (!settings_.configured()) return fail(std::string(kUpdatesNotConfigured));
  auto answer = http_get(settings_.endpoint(), timeout);
  if (!answer) return fail(answer.error());
  // 204 is a success with nothing offered, hence the empty optional; a 503 becomes the error "the
  // update service answered status 503".
  if (answer->status == kNoUpdate) return std::optional<OfferedUpdate>();
  if (answer->status != kOk) return fail(status_text("the update service", answer->status));
  return read_update_manifest(answer->body, running_version_, platform_);
}

Status Updater::download_and_install(const OfferedUpdate& update, std::chrono::milliseconds timeout,
                                     const DownloadProgress& progress) {
  if (!settings_.configured()) return fail(std::string(kUpdatesNotConfigured));
  // A second call during an install is refused at once instead of waiting; the lock is held until
  // install returns.
  std::unique_lock only_one(installing_, std::try_to_lock);
  if (!only_one) return fail(std::string(kUpdateInProgress));
  return install(update, timeout, progress);
}

Status Updater::install(const OfferedUpdate& update, std::chrono::milliseconds timeout,
                        const DownloadProgress& progress) {
  // Key, signature and trusted comment are checked before anything is
  // fetched or written.
  auto key = configured_key(settings_);
  if (!key) return fail(key.error());
  auto signature = offered_signature(update);
  if (!signature) return fail(signature.error());
  auto verifier = MinisignVerifier::begin(*key, *signature);
  if (!verifier) return fail(verifier.error());

  struct stat program {};
  if (::stat(program_file_.c_str(), &program) != 0) return fail(last_os_error_text());
  auto replacement = FileReplacement::begin(program_file_);
  if (!replacement) return fail(replacement.error());

  long answered = 0;
  HttpBodySink sink;
  sink.on_start = [&](long status, std::optional<std::uint64_t> length) {
    answered = status;
    if (status == kOk && progress.on_start) progress.on_start(length);
  };
  sink.on_chunk = [&](std::string_view chunk) -> Status {
    // An error page must not reach the replacement file, so the body of an answer other than 200
    // is refused at its first chunk.
    if (answered != kOk) return fail(status_text("the update download", answered));
    if (auto written = replacement->append(chunk); !written) return written;
    if (progress.on_chunk) progress.on_chunk(chunk.size());
    return {};
  };
  auto status = http_get_streamed(update.url, timeout, sink);
  if (!status) return fail(status.error());
  // An error answer with an empty body brings no chunk to refuse, so the status is checked here as
  // well.
  if (*status != kOk) return fail(status_text("the update download", *status));

  // What is verified is what lies on disk and is about to be renamed.
  auto read = replacement->read_back([&](std::string_view piece) { return verifier->update(piece); });
  if (!read) return read;
  if (auto verified = verifier->finish(); !verified) return verified;
  // The mask keeps the permission bits and drops the file type: 0100755 gives 0755.
  return replacement->commit(program.st_mode & 07777);
}

}  // namespace mt::shell
