// The updater plug-in against a fake update service on 127.0.0.1, installing
// over a temporary copy of a "program". Update files are signed at test time
// with Debian's minisign and a key pair made in the test's folder.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <random>

#include "core/os_error.hpp"
#include "shell/bridge.hpp"
#include "shell/plugins.hpp"
#include "support/fake_http_server.hpp"
#include "support/temp_dir.hpp"

namespace mt::shell {
namespace {

using nlohmann::json;
using mt::testing::FakeHttpServer;
using mt::testing::TempDir;
using mt::testing::read_file;
using mt::testing::write_file;

constexpr const char* kOldProgram = "#!/bin/sh\necho old program\n";

// Turns each group of three bytes into four characters of six bits; "sig" gives "c2ln". A last
// group of one byte ends in "==", one of two bytes in "=", because the missing bytes count as zero
// bits and their characters are replaced by padding.
std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    // The cast to an unsigned byte matters where char is signed: a byte such as 0xFF would
    // otherwise widen to a negative number and overwrite the other bits of the group.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
    if (at + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
    if (at + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[at + 2]);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += at + 1 < bytes.size() ? kAlphabet[group >> 6 & 63] : '=';
    out += at + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// Input comes from /dev/null, so a command that asks a question gets end of file instead of
// blocking the test. A failed ASSERT leaves only this function; the caller carries on with the
// failure recorded.
void run(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1 </dev/null").c_str()), 0) << command; }

// A minisign key pair in `folder`, made without a password.
struct SigningKey {
  // The path of the secret key file, not the key itself; sign() hands it to minisign.
  std::string secret;
  // The whole .pub file in base64, comment line included, which is the form the fixture passes on
  // in UpdateSettings.
  std::string public_file_base64;

  // Leaves two files, name.key and name.pub, in the folder. expect_program_unchanged lists the
  // folder exactly, so a test that makes a further pair has to remove both files first.
  static SigningKey make(const std::string& folder, const std::string& name) {
    SigningKey key{folder + "/" + name + ".key", {}};
    run("minisign -G -W -p " + folder + "/" + name + ".pub -s " + key.secret);
    key.public_file_base64 = base64(read_file(folder + "/" + name + ".pub"));
    return key;
  }

  // The .minisig text of `file`; the legacy form signs the file itself.
  std::string sign(const std::string& file, bool legacy) const {
    // The signature goes to a file beside the signed one, is read back and then deleted, so that
    // the exact listing in expect_program_unchanged still holds.
    const std::string signature = file + ".minisig";
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + secret + " -m " + file + " -x " + signature);
    std::string text = read_file(signature);
    ::unlink(signature.c_str());
    return text;
  }
};

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Each byte is the
// low eight bits of one 32-bit number from the generator.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// Keeps the parsed payloads of "updater-download" events in the order they arrive and drops other
// events. The lock covers emit alone; tests read and clear the list directly, so they must do that
// only while no install is running.
class RecordedEvents : public EventEmitter {
 public:
  void emit(std::string event, std::string payload) override {
    std::lock_guard guard(mutex_);
    if (event == "updater-download") payloads.push_back(json::parse(payload));
  }
  std::mutex mutex_;
  std::vector<json> payloads;
};

// A plug-in's reply with its body parsed from JSON: a string with the error when ok is false;
// otherwise the offered update, or null.
struct CommandAnswer {
  bool ok = false;
  json body;
};

// Each test gets its own folder, fake service, key pair and plug-in. The usual path is offer(),
// which publishes a manifest and runs a check, then install(), then a look at the program file,
// the recorded events and the restart count.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = SigningKey::make(folder_.path(), "release");
    ::mkdir((folder_ / "app").c_str(), 0755);
    program_ = folder_ / "app/morvantatime";
    write_file(program_, kOldProgram);
    ::chmod(program_.c_str(), 0755);
    artefact_ = random_bytes(200 * 1024);  // many chunks of the download
    write_file(folder_ / "artefact", artefact_);
    // Built last, because its settings need the key's public half and its Updater needs program_,
    // both set above.
    plugin_ = make_plugin({server_.base_url(), key_.public_file_base64});
  }

  // The running version is fixed at 3.0.0 and the machine at "linux-test", the platform key that
  // manifest() fills in, so the two must change together. A restart is only counted, which lets
  // the test process live on.
  std::unique_ptr<Plugin> make_plugin(UpdateSettings settings) {
    return make_updater_plugin(events_, std::make_unique<Updater>(settings, program_, "3.0.0", "linux-test"),
                               [this] { ++restarts_; });
  }

  // The manifest offering `version` with the given entry for this machine.
  static std::string manifest(const std::string& version, const json& entry) {
    json document = {{"version", version}, {"notes", "Faster sync"}, {"pub_date", "2026-12-01T10:00:00Z"},
                     {"platforms", json::object()}};
    // A null entry leaves "platforms" as an empty object: a valid manifest that has nothing for
    // this machine.
    if (!entry.is_null()) document["platforms"]["linux-test"] = entry;
    return document.dump();
  }

  // Offers the artefact at /file (served by `file_answer`) with `signature`.
  void offer(const std::string& signature, FakeHttpServer::Answer file_answer, std::string url = {}) {
    if (url.empty()) url = server_.base_url() + "/file";
    server_.route("/updates/morvantatime",
                  FakeHttpServer::Answer::whole(200, manifest("3.1.0", {{"url", url}, {"signature", base64(signature)}})));
    server_.route("/file", std::move(file_answer));
    // The check has to come before an install: download_and_install without one answers "No update
    // is available". A failed ASSERT here ends offer() only, not the test that called it.
    ASSERT_TRUE(call("check", {{"timeout", 5000}}).ok);
  }

  // Makes the callback interface synchronous by blocking until the reply arrives. The plug-in must
  // reply exactly once: without a reply the wait has no end, and a second one would make set_value
  // throw.
  CommandAnswer call(Plugin& plugin, const std::string& operation, const json& args) {
    std::promise<CommandAnswer> answer;
    plugin.call(operation, args, [&](bool ok, std::string body) { answer.set_value({ok, json::parse(body)}); });
    return answer.get_future().get();
  }
  CommandAnswer call(const std::string& operation, const json& args) { return call(*plugin_, operation, args); }
  // The id 7 is arbitrary, but the event checks expect to find the same number in every payload.
  CommandAnswer install() { return call("download_and_install", {{"timeout", 10000}, {"id", 7}}); }

  // Compares exact listings, so a temporary or half-written file left in either folder fails the
  // test just as a changed program does.
  void expect_program_unchanged() {
    EXPECT_EQ(read_file(program_), kOldProgram);
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"app", "artefact", "release.key", "release.pub"}));
    EXPECT_EQ(TempDirEntries(folder_ / "app"), std::vector<std::string>{"morvantatime"});
    EXPECT_EQ(restarts_, 0);
  }

  // Skips "." and "..", and returns names in the order readdir gives them, which is not sorted. It
  // therefore suits comparisons with a single expected name.
  static std::vector<std::string> TempDirEntries(const std::string& path) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    while (dirent* entry = ::readdir(dir.get())) {
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    }
    return names;
  }

  TempDir folder_;
  FakeHttpServer server_;
  SigningKey key_;
  std::string program_;
  std::string artefact_;
  RecordedEvents events_;
  int restarts_ = 0;
  // Declared last and so destroyed first, while restarts_, which its restart callback increments,
  // and the other members still exist.
  std::unique_ptr<Plugin> plugin_;
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersionWithAnEntryForThisMachine) {
  const json entry = {{"url", "http://127.0.0.1/x"}, {"signature", "c2ln"}};
  struct Case {
    std::string name;
    FakeHttpServer::Answer answer;
    std::optional<std::string> offered;  // the version, when one is offered
  };
  const Case cases[] = {
      {"newer", FakeHttpServer::Answer::whole(200, manifest("v3.1.0", entry)), "v3.1.0"},
      {"newer patch", FakeHttpServer::Answer::whole(200, manifest("3.0.1", entry)), "3.0.1"},
      {"equal", FakeHttpServer::Answer::whole(200, manifest("3.0.0", entry)), std::nullopt},
      {"older", FakeHttpServer::Answer::whole(200, manifest("2.9.12", entry)), std::nullopt},
      {"pre-release of this", FakeHttpServer::Answer::whole(200, manifest("3.0.0-rc.1", entry)), std::nullopt},
      {"no entry", FakeHttpServer::Answer::whole(200, manifest("3.1.0", nullptr)), std::nullopt},
      {"no content", FakeHttpServer::Answer::whole(204, ""), std::nullopt},
  };
  for (const auto& c : cases) {
    server_.answer(c.answer);
    const CommandAnswer answer = call("check", {{"timeout", 5000}});
    ASSERT_TRUE(answer.ok) << c.name << ": " << answer.body;
    // Having nothing to offer is a success with a null body, not an error. This covers equal and
    // older versions, a manifest without an entry and a 204 reply.
    if (!c.offered) {
      EXPECT_TRUE(answer.body.is_null()) << c.name;
      continue;
    }
    // The version comes back as the manifest spells it, so "v3.1.0" keeps its "v". The download
    // page is built from the service's base URL, not taken from the manifest.
    EXPECT_EQ(answer.body.dump(), json({{"version", *c.offered},
                                        {"notes", "Faster sync"},
                                        {"pub_date", "2026-12-01T10:00:00Z"},
                                        {"download_page", server_.base_url() + "/dl/morvantatime/latest"}})
                                      .dump())
        << c.name;
  }
  EXPECT_EQ(server_.targets().back(), "/updates/morvantatime");
}

TEST_F(UpdaterTest, CheckNamesWhatIsWrongWithAnAnswer) {
  struct Case {
    FakeHttpServer::Answer answer;
    std::string error_part;
  };
  // Replies past the bounds of every outside text read as no JSON at all.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Well-formed JSON with 2001 keys, the real version last, so the refusal comes from the bound on
  // size and not from a syntax error. The nested brackets above are balanced for the same reason.
  std::string many_keys = "{";
  for (int key = 0; key < 2000; ++key) many_keys += "\"k" + std::to_string(key) + "\": 0, ";
  many_keys += "\"version\": \"3.1.0\"}";
  const Case cases[] = {
      {FakeHttpServer::Answer::whole(200, "{\"version\": "), "not a JSON object"},
      {FakeHttpServer::Answer::whole(200, deep), "not a JSON object"},
      {FakeHttpServer::Answer::whole(200, "{\"version\": \"3.1.0\", \"platforms\": " + deep + "}"), "not a JSON object"},
      {FakeHttpServer::Answer::whole(200, many_keys), "not a JSON object"},
      {FakeHttpServer::Answer::whole(200, manifest("3.1.0", {{"signature", "c2ln"}})), "`url`"},
      {FakeHttpServer::Answer::whole(200, manifest("3.1", {{"url", "u"}, {"signature", "c2ln"}})),
       "\"3.1\" is not a semantic version"},
      {FakeHttpServer::Answer::whole(200, manifest("latest", {{"url", "u"}, {"signature", "c2ln"}})),
       "\"latest\" is not a semantic version"},
      {FakeHttpServer::Answer::whole(500, "oops"), "status 500"},
  };
  for (const auto& c : cases) {
    server_.answer(c.answer);
    const CommandAnswer answer = call("check", {{"timeout", 5000}});
    ASSERT_FALSE(answer.ok) << c.error_part;
    EXPECT_NE(answer.body.get<std::string>().find(c.error_part), std::string::npos) << answer.body;
  }
}

TEST_F(UpdaterTest, CheckOfAStalledServiceEndsAtTheCallersTimeout) {
  server_.stall();
  const CommandAnswer answer = call("check", {{"timeout", 1000}});
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(answer.body.get<std::string>().find("Timeout was reached"), std::string::npos) << answer.body;
}

TEST_F(UpdaterTest, WithoutServiceOrKeyNothingIsAskedAndNothingInstalled) {
  for (const UpdateSettings& settings : {UpdateSettings{"", key_.public_file_base64}, UpdateSettings{server_.base_url(), ""}}) {
    auto plugin = make_plugin(settings);
    for (const char* operation : {"check", "download_and_install"}) {
      const CommandAnswer answer = call(*plugin, operation, {{"timeout", 1000}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.body, "Updates are not configured for this build");
    }
  }
  // No request at all may have reached the service, so the refusal has to come before any network
  // access.
  EXPECT_TRUE(server_.targets().empty());
  expect_program_unchanged();
}

TEST_F(UpdaterTest, OnlyCheckAndDownloadAndInstallAreOffered) {
  for (const char* operation : {"download", "install"}) {
    const CommandAnswer answer = call(operation, {{"timeout", 1000}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "plugin:updater|" + std::string(operation) + " is not available");
  }
  // No check has run in this test, so there is no offer to install, and the install must not fetch
  // one by itself.
  const CommandAnswer unchecked = install();
  EXPECT_FALSE(unchecked.ok);
  EXPECT_EQ(unchecked.body, "No update is available");
  EXPECT_TRUE(server_.targets().empty());
}

TEST_F(UpdaterTest, AVerifiedDownloadReplacesTheProgramKeepingItsMode) {
  struct Case {
    bool legacy;
    bool chunked;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.legacy ? "legacy" : "pre-hashed") + (c.chunked ? ", chunked" : ", whole"));
    // The round before replaced the program with the artefact, so the old content, the event list
    // and the restart count are all reset. Otherwise a round that did nothing could pass on
    // earlier results.
    write_file(program_, kOldProgram);
    events_.payloads.clear();
    restarts_ = 0;
    offer(key_.sign(folder_ / "artefact", c.legacy),
          c.chunked ? FakeHttpServer::Answer::chunked(200, artefact_, 8192)
                    : FakeHttpServer::Answer::whole(200, artefact_, "application/octet-stream"));

    const CommandAnswer answer = install();
    ASSERT_TRUE(answer.ok) << answer.body;
    EXPECT_TRUE(answer.body.is_null());
    EXPECT_EQ(read_file(program_), artefact_);
    struct stat info {};
    ASSERT_EQ(::stat(program_.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky. 0755 is the mode SetUp gave the old program.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(TempDirEntries(folder_ / "app"), std::vector<std::string>{"morvantatime"});
    EXPECT_EQ(restarts_, 1);

    // start, progress adding up to the size, finish; each with the call's id
    const auto& events = events_.payloads;
    ASSERT_GE(events.size(), 3u);
    // A chunked reply announces no total size, so its "length" is null; a whole one reports
    // 204800.
    EXPECT_EQ(events.front(), json({{"id", 7}, {"event", "start"},
                                    {"length", c.chunked ? json(nullptr) : json(artefact_.size())}}));
    EXPECT_EQ(events.back(), json({{"id", 7}, {"event", "finish"}}));
    std::uint64_t received = 0;
    // Leaves out the first and last events, which are the start and the finish. The chunk sizes
    // between them must add up to the artefact's size.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["id"], 7);
      EXPECT_EQ(events[i]["event"], "progress");
      received += events[i]["chunk"].get<std::uint64_t>();
    }
    EXPECT_EQ(received, artefact_.size());
  }
}

TEST_F(UpdaterTest, AnythingUnverifiedLeavesTheProgramAsItWas) {
  const std::string prehashed = key_.sign(folder_ / "artefact", false);
  const std::string legacy = key_.sign(folder_ / "artefact", true);
  std::string flipped = artefact_;
  // Flips one bit and keeps the size, so nothing but the signature check can notice the change.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  std::string edited_comment = prehashed;
  // The searched text is 18 characters long, newline included, so the "x" lands at the start of
  // the comment's own text. The newline matters: without it the search would stop inside
  // "untrusted comment: " on the first line.
  edited_comment.insert(edited_comment.find("\ntrusted comment: ") + 18, "x");
  const std::string other_key = SigningKey::make(folder_.path(), "other").sign(folder_ / "artefact", false);
  // Only the signature text is needed from the second pair, and its files would upset the listing
  // in expect_program_unchanged.
  for (const char* name : {"other.key", "other.pub"}) ::unlink((folder_ / name).c_str());
  const auto whole = [](const std::string& body) {
    return FakeHttpServer::Answer::whole(200, body, "application/octet-stream");
  };

  struct Case {
    std::string name;
    std::string signature;
    FakeHttpServer::Answer answer;
    std::string error_part;
    // Left empty, it makes offer() use the fake service's /file.
    std::string url = {};
  };
  // Where the transfer is at fault, the signature is the right one for the artefact, so the error
  // has to come from the transfer. The file: URL even names the correctly signed file itself.
  const Case cases[] = {
      {"last byte flipped", prehashed, whole(flipped), "signature does not verify"},
      {"last byte flipped, legacy", legacy, whole(flipped), "signature does not verify"},
      {"last byte flipped, chunked", prehashed, FakeHttpServer::Answer::chunked(200, flipped, 8192),
       "signature does not verify"},
      {"trusted comment edited", edited_comment, whole(artefact_), "trusted comment does not verify"},
      {"another key", other_key, whole(artefact_), "signed with another key"},
      {"empty signature", "", whole(artefact_), "not base64 of a minisign signature"},
      {"cut short", prehashed, FakeHttpServer::Answer::cut_short(200, artefact_, 100000), "partial file"},
      {"not found", prehashed, FakeHttpServer::Answer::whole(404, "gone"), "status 404"},
      {"a file: URL", prehashed, whole(artefact_), "Unsupported protocol", "file://" + folder_ / "artefact"},
      {"a redirect to file:", prehashed, FakeHttpServer::Answer::redirect("file://" + folder_ / "artefact"),
       "Unsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events_.payloads.clear();
    offer(c.signature, c.answer, c.url);
    const CommandAnswer answer = install();
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(answer.body.get<std::string>().find(c.error_part), std::string::npos) << answer.body;
    // Start and progress events may have gone out before the failure, but a finish would announce
    // an install that did not happen.
    for (const auto& event : events_.payloads) EXPECT_NE(event["event"], "finish");
    expect_program_unchanged();
  }
}

TEST_F(UpdaterTest, ASecondInstallIsRefusedWhileOneRuns) {
  // The download's answer (a failure) is held until the second install has
  // been refused, so the first one runs all that while, however slow the
  // machine.
  offer(key_.sign(folder_ / "artefact", false), FakeHttpServer::Answer::whole(500, "oops").held());
  // Taken after offer(), so the check's own request is already counted and one more can only be
  // the download.
  const std::size_t before = server_.targets().size();
  auto first = std::async(std::launch::async, [&] { return call("download_and_install", {{"timeout", 60000}}); });
  server_.wait_for_requests(before + 1);  // the first install is downloading

  const CommandAnswer second = install();
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.body, "Update already in progress");
  // Must come before first.get(), which would otherwise wait on an answer that is still held.
  server_.release();
  EXPECT_FALSE(first.get().ok);
  expect_program_unchanged();
}

// A folder its user may not write to: the system's own refusal, and nothing
// is fetched or changed. Root may write anywhere, so the install then runs in
// a child that has given up root.
TEST_F(UpdaterTest, AnUnwritableFolderChangesNothing) {
  offer(key_.sign(folder_ / "artefact", false), FakeHttpServer::Answer::whole(200, artefact_));
  // Compared again at the end: an unchanged count shows that the folder was found unwritable
  // before the download began.
  const std::size_t before = server_.targets().size();
  ::chmod((folder_ / "app").c_str(), 0555);
  std::string error;
  if (::geteuid() != 0) {
    const CommandAnswer answer = install();
    ASSERT_FALSE(answer.ok);
    error = answer.body.get<std::string>();
  } else {
    ::chmod(folder_.path().c_str(), 0755);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // The group goes first, since a process that has given up root may no longer change its
      // groups. The child works on its own copy of the fixture, sends the answer through the pipe
      // and leaves with _exit, so no destructor runs there and the parent's folder stays.
      std::string text = ::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0
                             ? install().body.dump()
                             : "cannot give up root";
      (void)::write(pipe_fds[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent closed its write end first; while it stayed open, read would never report the end
    // and this loop would hang.
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) error.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ::waitpid(child, nullptr, 0);
    // The child sends its answer as JSON, so a JSON string is unwrapped. Anything else, such as
    // "cannot give up root", stays as raw text and shows up in the comparison below.
    error = json::parse(error, nullptr, false).is_string() ? json::parse(error).get<std::string>() : error;
  }
  ::chmod((folder_ / "app").c_str(), 0755);
  EXPECT_EQ(error, "Permission denied (os error 13)");
  EXPECT_EQ(server_.targets().size(), before);
  expect_program_unchanged();
}

}  // namespace
}  // namespace mt::shell
