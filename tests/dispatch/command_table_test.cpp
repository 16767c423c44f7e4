/*
 * Drives the command dispatcher from registration to reply. A test fills a CommandTable, moves it
 * into a Dispatcher together with an app handle and shared state, and dispatches calls by name;
 * the outcome says whether a call was taken, and the reply arrives through a callback. Harness
 * turns that into a blocking call for tests that need one reply at a time, while the tests on
 * ordering and closing use the dispatcher directly. The last two tests cover the form of errors
 * and the choice of the data folder.
 */
#include "dispatch/dispatch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/log.hpp"
#include "core/panic.hpp"

namespace mt {
namespace {

AppHandle fixed_app(std::string folder = "/data/com.morvantatech.morvantatime") {
  // The lambda keeps its own copy of the folder, because it is called after this function has
  // returned.
  return AppHandle([folder]() -> Result<std::string> { return folder; }, {});
}

// Runs one call and waits for its reply.
struct Harness {
  explicit Harness(CommandTable table, AppHandle app = fixed_app())
      : state("key"), dispatcher(std::move(table), std::move(app), state, 4) {}

  // The reply may come from another thread, so it is passed through a promise. The future is read
  // just for a Taken call: a refused one gets no reply, and waiting for it would block forever.
  Dispatcher::Outcome call(std::string_view name, json args, DispatchResult* out) {
    std::promise<DispatchResult> reply;
    auto future = reply.get_future();
    auto outcome = dispatcher.dispatch(name, std::move(args), [&reply](DispatchResult result) {
      reply.set_value(std::move(result));
    });
    if (outcome == Dispatcher::Outcome::Taken) *out = future.get();
    return outcome;
  }

  DispatchResult reply_of(std::string_view name, json args = json::object()) {
    // Starts as a failure, so a call that was not taken comes back as an error and not as a value.
    DispatchResult result = fail(std::string("no reply"));
    EXPECT_EQ(call(name, std::move(args), &result), Dispatcher::Outcome::Taken) << name;
    return result;
  }

  // The reply of a command that answers with a value.
  CommandResult call(std::string_view name, json args = json::object()) {
    DispatchResult result = reply_of(name, std::move(args));
    if (!result) return fail(std::move(result).error());
    // std::get throws if the command answered with JsonText, so commands added with add_text go
    // through reply_of.
    return std::get<json>(std::move(*result));
  }

  // Members are built in this order and destroyed in reverse: the dispatcher is constructed from
  // state, so state has to come first.
  SharedState state;
  Dispatcher dispatcher;
};

template <class Reply>
std::string error_text(const Reply& result) {
  // EXPECT and not ASSERT, because ASSERT can return only from a void function; the empty string
  // then lets the caller's comparison fail too.
  EXPECT_FALSE(result.ok());
  if (result.ok()) return "";
  return std::get<std::string>(result.error());
}

CommandTable table_with_inline_commands() {
  CommandTable table;
  register_dispatch_commands(table);
  return table;
}

TEST(Dispatcher, FindsNamesOnlyByExactBytes) {
  Harness harness(table_with_inline_commands());
  // Differences in case, a blank before or after and the empty name all miss. The callback fails
  // the test if it runs, so NotFound also means that no reply is sent.
  for (std::string name : {"Get_db_path", "get_db_path ", " get_db_path", "GET_DB_PATH", ""}) {
    EXPECT_EQ(harness.dispatcher.dispatch(name, json::object(), [](DispatchResult) { FAIL(); }),
              Dispatcher::Outcome::NotFound)
        << name;
  }
  EXPECT_EQ(command_not_found_text("Get_db_path"), "Command Get_db_path not found");
}

TEST(Dispatcher, RegisteringANameTwiceIsAProgrammingError) {
  CommandTable table;
  table.add("x", [](CommandContext&) -> CommandResult { return json(); });
  // Both kinds of command share one set of names, so the clash is found although the first was
  // added with add and the second with add_inline.
  EXPECT_THROW(table.add_inline("x", [](CommandContext&) -> CommandResult { return json(); }), PanicError);
}

TEST(Dispatcher, ATextCommandIsAnsweredWithTheTextItWrote) {
  CommandTable table;
  // The answer has b before a and an escaped é; getting it back byte for byte shows that it was
  // not parsed and written again.
  table.add_text("written", [](CommandContext&) -> TextCommandResult { return JsonText{R"([{"b":1,"a":"\u00e9"}])"}; });
  table.add_text("refused", [](CommandContext&) -> TextCommandResult { return fail(AppErrorDto::not_found()); });
  table.add("valued", [](CommandContext&) -> CommandResult { return json{{"b", 1}, {"a", "é"}}; });
  // Has to come before the table is moved into the harness. The reply of "valued" below shows that
  // the refused registration left the first handler in place.
  EXPECT_THROW(table.add_text("valued", [](CommandContext&) -> TextCommandResult { return JsonText{"1"}; }), PanicError);
  Harness harness(std::move(table));

  DispatchResult written = harness.reply_of("written");
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(std::holds_alternative<JsonText>(*written));
  EXPECT_EQ(reply_text(std::move(*written)), R"([{"b":1,"a":"\u00e9"}])");

  DispatchResult valued = harness.reply_of("valued");
  ASSERT_TRUE(valued.ok());
  // A json value is written out here with its keys in insertion order and é as plain UTF-8.
  EXPECT_EQ(reply_text(std::move(*valued)), R"({"b":1,"a":"é"})");

  DispatchResult refused = harness.reply_of("refused");
  ASSERT_FALSE(refused.ok());
  // The error arrives as the AppErrorDto itself, not turned into text.
  EXPECT_EQ(std::get<AppErrorDto>(refused.error()), AppErrorDto::not_found());
}

TEST(Dispatcher, InlineCommandsReadAndTakeSharedState) {
  Harness harness(table_with_inline_commands());
  harness.state.startup_warning.set("careful");

  // Arguments the command does not ask for are ignored.
  auto path = harness.call("get_db_path", json{{"unrelated", 1}, {"destPath", "x"}});
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, "/data/com.morvantatech.morvantatime/attendance.db");

  // Reading the warning takes it out of the state, so the second call gets null.
  EXPECT_EQ(*harness.call("get_startup_warning"), "careful");
  EXPECT_TRUE(harness.call("get_startup_warning")->is_null());

  EXPECT_EQ(*harness.call("is_connected"), false);
  EXPECT_TRUE(harness.call("get_device_serial")->is_null());
  // The command reads the state at call time: null before the serial is set, the new value right
  // after.
  harness.state.device_manager.set_serial("A1B2");
  EXPECT_EQ(*harness.call("get_device_serial"), "A1B2");

  // Checked before the call as well, so the flag is known to have been raised by the command.
  EXPECT_FALSE(harness.state.import_canceller.cancelled());
  EXPECT_TRUE(harness.call("cancel_usb_import")->is_null());
  EXPECT_TRUE(harness.state.import_canceller.cancelled());
}

TEST(Dispatcher, GetDbPathCarriesTheDataFolderFailureAndReplacesUndecodableBytes) {
  Harness failing(table_with_inline_commands(),
                  AppHandle([]() -> Result<std::string> { return fail("no home"); }, {}));
  EXPECT_EQ(error_text(failing.call("get_db_path")), "Failed to get app data dir: no home");

  // E9 opens a three-byte sequence in UTF-8 and the slash cannot continue it, so this one byte
  // becomes U+FFFD and the path around it is kept.
  Harness odd(table_with_inline_commands(), fixed_app("/data/caf\xe9"));
  EXPECT_EQ(*odd.call("get_db_path"), "/data/caf\xef\xbf\xbd/attendance.db");
}

// Two commands that send their arguments back: backup_db needs its key, punchtally can do without
// both of its keys.
CommandTable binding_table() {
  CommandTable table;
  table.add("backup_db", [](CommandContext& call) -> CommandResult {
    auto dest = call.required<std::string>("destPath");
    if (!dest) return fail(dest.error());
    return json(*dest);
  });
  table.add("punchtally", [](CommandContext& call) -> CommandResult {
    // The result has two layers. The outer one fails when the value has the wrong shape; the inner
    // optional is empty when the key is absent or null, and is then answered as null.
    auto user = call.optional<std::string>("userId");
    if (!user) return fail(user.error());
    auto port = call.optional<std::uint16_t>("port");
    if (!port) return fail(port.error());
    json out = json::object();
    out["userId"] = user->has_value() ? json(**user) : json();
    out["port"] = port->has_value() ? json(**port) : json();
    return out;
  });
  return table;
}

TEST(Dispatcher, BindsArgumentsWithTheFixedTexts) {
  Harness harness(binding_table());
  struct Case {
    const char* command;
    json args;
    std::string expected_error;  // empty: success
  };
  // For a required key, null counts as missing. A bytes payload has no keys at all and gets its
  // own text, while an extra key such as "other" does no harm.
  const std::vector<Case> cases = {
      {"backup_db", json::object(),
       "invalid args `destPath` for command `backup_db`: command backup_db missing required key destPath"},
      {"backup_db", json{{"destPath", nullptr}},
       "invalid args `destPath` for command `backup_db`: command backup_db missing required key destPath"},
      {"backup_db", json::binary({1, 2, 3}),
       "invalid args `destPath` for command `backup_db`: command backup_db expected a value for key destPath but "
       "the IPC call used a bytes payload"},
      {"backup_db", json{{"destPath", "/tmp/b.enc"}, {"other", true}}, ""},
      {"punchtally", json::object(), ""},
      {"punchtally", json{{"userId", nullptr}, {"port", 4370}}, ""},
  };
  for (const auto& c : cases) {
    auto result = harness.call(c.command, c.args);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(result.ok()) << c.args.dump();
    } else {
      EXPECT_EQ(error_text(result), c.expected_error);
    }
  }
  // An explicit null and a missing key must give the same answer.
  EXPECT_EQ(*harness.call("punchtally", json{{"userId", nullptr}}), *harness.call("punchtally"));
}

TEST(Dispatcher, RejectsValuesOfTheWrongShapeBeforeTheCommandRuns) {
  Harness harness(binding_table());
  const std::string wrong_type = error_text(harness.call("backup_db", json{{"destPath", 5}}));
  // Just the beginning is compared, up to the point where the cause of the mismatch follows.
  EXPECT_EQ(wrong_type.rfind("invalid args `destPath` for command `backup_db`: ", 0), 0u) << wrong_type;

  // 70000 is above the 16-bit limit of 65535, -1 is below zero, 1.5 is not whole, and a string of
  // digits is not converted.
  for (json port : {json(70000), json(-1), json(1.5), json("4370")}) {
    const std::string text = error_text(harness.call("punchtally", json{{"port", port}}));
    EXPECT_EQ(text.rfind("invalid args `port` for command `punchtally`: ", 0), 0u) << text;
  }
}

TEST(Dispatcher, AListOfIntegersTakesIntegersOnlyNeverTruncated) {
  CommandTable table;
  table.add("ids", [](CommandContext& call) -> CommandResult {
    auto ids = call.optional<std::vector<std::int64_t>>("userIds");
    if (!ids) return fail(ids.error());
    // Tests whether a list was given, not whether it has entries, so an empty list is answered as
    // a list and not as null.
    return *ids ? json(**ids) : json(nullptr);
  });
  Harness harness(std::move(table));
  // 9223372036854775807 is the largest signed 64-bit integer and has to come back exactly.
  EXPECT_EQ(*harness.call("ids", json::parse(R"({"userIds":[4,-9,9223372036854775807]})")),
            json::parse("[4,-9,9223372036854775807]"));
  EXPECT_EQ(*harness.call("ids", json::parse(R"({"userIds":null})")), json(nullptr));
  // 12.0 is refused although it is whole, because JSON parsing makes it a floating point number.
  // One above the largest signed value is still an integer, so its text speaks of the value and
  // not of the type.
  const std::pair<const char*, const char*> refused[] = {
      {"[4,1.5]", "invalid type: floating point `1.5`, expected i64"},
      {"[12.0]", "invalid type: floating point `12.0`, expected i64"},
      {"[\"4\"]", "invalid type: string \"4\", expected i64"},
      {"[9223372036854775808]", "invalid value: integer `9223372036854775808`, expected i64"},
      {"{\"a\":1}", "invalid type: map, expected a sequence"},
  };
  for (const auto& [ids, cause] : refused) {
    EXPECT_EQ(error_text(harness.call("ids", json{{"userIds", json::parse(ids)}})),
              std::string("invalid args `userIds` for command `ids`: ") + cause);
  }
}

TEST(Dispatcher, TwoSlowCommandsMayAnswerOutOfOrder) {
  // These are declared before the dispatcher and so outlive it; the commands and the callback use
  // them by reference.
  std::mutex mutex;
  std::condition_variable changed;
  bool second_done = false;
  CommandTable table;
  table.add("slow_first", [&](CommandContext&) -> CommandResult {
    std::unique_lock lock(mutex);
    // Waits until the reply of the other command has been recorded. Were the calls run strictly
    // one after another, this would never return.
    changed.wait(lock, [&] { return second_done; });
    return json("first");
  });
  table.add("slow_second", [&](CommandContext&) -> CommandResult { return json("second"); });
  SharedState state("key");
  Dispatcher dispatcher(std::move(table), fixed_app(), state, 4);

  std::vector<std::string> order;
  auto record = [&](DispatchResult result) {
    // Takes the same mutex as slow_first, which works because the wait releases it and the
    // handler's lock is gone once it has returned.
    std::lock_guard lock(mutex);
    order.push_back(std::get<json>(*result).get<std::string>());
    if (order.back() == "second") second_done = true;
    changed.notify_all();
  };
  ASSERT_EQ(dispatcher.dispatch("slow_first", json::object(), record), Dispatcher::Outcome::Taken);
  ASSERT_EQ(dispatcher.dispatch("slow_second", json::object(), record), Dispatcher::Outcome::Taken);
  // Both replies are in after this, so order can be read without the lock.
  dispatcher.close_and_wait();
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST(Dispatcher, AnEscapingExceptionIsLoggedAsAPanicAndAnsweredWithAText) {
  std::vector<std::string> lines;
  std::mutex mutex;
  // The sink is shared by the whole process. The earlier one is kept to be put back, since this
  // lambda refers to local variables of the test.
  auto previous = log::set_sink([&](log::Level level, std::string_view target, std::string_view message) {
    std::lock_guard lock(mutex);
    if (level == log::Level::Error && target == "app_lib::admin_api") lines.emplace_back(message);
  });
  CommandTable table;
  // One ordinary exception from a command added with add and one panic from an inline command:
  // both must end in a reply, not in a lost call.
  table.add("throws", [](CommandContext&) -> CommandResult { throw std::runtime_error("boom"); });
  table.add_inline("panics", [](CommandContext&) -> CommandResult { panic("invariant broken"); });
  {
    Harness harness(std::move(table));
    EXPECT_EQ(error_text(harness.call("throws")), "Task panicked: boom");
    EXPECT_EQ(error_text(harness.call("panics")), "Task panicked: invariant broken");
  }
  // Put back before the ASSERT, which may leave the test early, and after the harness is gone.
  log::set_sink(previous);
  ASSERT_EQ(lines.size(), 2u);
  // An ordinary exception carries no source position, hence "unknown"; panic records where it was
  // called, so its line names this source.
  EXPECT_EQ(lines[0], "PANIC [morvantatime@3.0.0]: boom at unknown");
  EXPECT_EQ(lines[1].rfind("PANIC [morvantatime@3.0.0]: invariant broken at ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("command_table_test.cpp:"), std::string::npos) << lines[1];
}

TEST(Dispatcher, CloseWaitsForStartedCommandsAndRefusesLaterCalls) {
  std::promise<void> release;
  // A shared future can be copied, and the handler needs to hold its own copy.
  auto released = release.get_future().share();
  CommandTable table;
  table.add("waits", [released](CommandContext&) -> CommandResult {
    released.wait();
    return json(1);
  });
  SharedState state("key");
  Dispatcher dispatcher(std::move(table), fixed_app(), state, 4);
  std::atomic<bool> replied{false};
  ASSERT_EQ(dispatcher.dispatch("waits", json::object(), [&](DispatchResult) { replied = true; }),
            Dispatcher::Outcome::Taken);
  // close_and_wait blocks, so it runs on a thread of its own while the test goes on to release the
  // command.
  auto closing = std::async(std::launch::async, [&] { dispatcher.close_and_wait(); });
  // The close cannot finish while the command runs.
  EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  // Must come before closing.get(); in the other order both sides would wait for each other.
  release.set_value();
  closing.get();
  // The close waits for the reply callback as well as for the command.
  EXPECT_TRUE(replied);
  // The name is still a registered one, but after the close the call is refused and its callback
  // is not run.
  EXPECT_EQ(dispatcher.dispatch("waits", json::object(), [](DispatchResult) { FAIL(); }),
            Dispatcher::Outcome::Closed);
}

TEST(AppErrorDto, HasATaggedObjectAndADisplayText) {
  struct Case {
    AppErrorDto error;
    const char* object;
    const char* text;
  };
  // The object has a message only for the kinds that carry one, and the display text puts that
  // message behind a fixed prefix.
  const std::vector<Case> cases = {
      {AppErrorDto::connection_refused(), R"({"type":"ConnectionRefused"})", "Connection refused"},
      {AppErrorDto::timeout(), R"({"type":"Timeout"})", "Timeout"},
      {AppErrorDto::database_error("locked"), R"({"type":"DatabaseError","message":"locked"})",
       "Database error: locked"},
      {AppErrorDto::not_found(), R"({"type":"NotFound"})", "Not found"},
      {AppErrorDto::unknown("Not connected"), R"({"type":"Unknown","message":"Not connected"})",
       "Unknown error: Not connected"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_to_json(c.error).dump(), c.object);
    EXPECT_EQ(app_error_text(c.error), c.text);
  }
  // An error that is plain text becomes a JSON string, quotes included, and not a tagged object.
  EXPECT_EQ(error_to_json(std::string("plain")).dump(), "\"plain\"");
}

TEST(AppHandle, DataFolderFollowsXdgDataHomeWhenAbsoluteElseHome) {
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const char* saved_home = std::getenv("HOME");
  // Copied at once, because the pointers from getenv may no longer be good after setenv or
  // unsetenv.
  const std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";

  ::setenv("HOME", "/home/ann", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data/", 1);
  // The slash at the end of the variable is not doubled in the result.
  EXPECT_EQ(*AppHandle::data_dir_from_environment(), "/xdg/data/com.morvantatech.morvantatime");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative XDG_DATA_HOME is passed over as if it were not set.
  EXPECT_EQ(*AppHandle::data_dir_from_environment(), "/home/ann/.local/share/com.morvantatech.morvantatime");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(AppHandle::data_dir_from_environment().ok());

  // The saved pointers are just tested for null here, which tells a variable that was not set from
  // one that was set but empty; the values come from the copies.
  saved_xdg ? ::setenv("XDG_DATA_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  saved_home ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace mt
