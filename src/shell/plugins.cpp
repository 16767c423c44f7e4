/*
 * Adapts the SQL bridge, the text-file scope, the link opener, the program's identity and the
 * window queries to the bridge's plug-in interface. A call arrives as an operation name with JSON
 * arguments; the plug-in runs it on its own module and replies with result JSON or with an error
 * from error_text_json. Operations a plug-in does not know get a "not available" error. The SQL
 * plug-in also calls back into the program's commands to learn the database path.
 */
#include "shell/plugins.hpp"

#include <future>

#include "core/version.hpp"
#include "shell/identity.hpp"
#include "shell/sql_bridge.hpp"

namespace mt::shell {

using nlohmann::json;

namespace {

void answer_status(const Reply& reply, const Status& status) {
  if (status) reply(true, "null");
  else reply(false, error_text_json(status.error()));
}

template <class T>
void answer(const Reply& reply, const Result<T>& result) {
  // A plain dump() throws on invalid UTF-8; the replace handler writes U+FFFD instead, so a result
  // holding such bytes still gets its reply.
  if (result) reply(true, json(*result).dump(-1, ' ', false, json::error_handler_t::replace));
  else reply(false, error_text_json(result.error()));
}

// For results that are JSON already, such as the rows of a select; answer() would quote the whole
// text as one JSON string.
void answer_json_text(const Reply& reply, Result<std::string> result) {
  if (result) reply(true, std::move(*result));
  else reply(false, error_text_json(result.error()));
}

// A missing key and a value of another type both give an empty string; an operation that must tell
// these apart looks at args itself, as close does.
std::string text_argument(const json& args, const char* key) {
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : std::string();
}

class SqlPlugin : public Plugin {
 public:
  explicit SqlPlugin(Bridge& bridge) : bridge_(bridge), sql_([this] { return database_path(); }) {}
  std::string_view group() const override { return "sql"; }

  void call(std::string_view operation, const json& args, Reply reply) override {
    const std::string db = text_argument(args, "db");
    if (operation == "load") return answer(reply, sql_.load(db));
    if (operation == "execute") return answer(reply, sql_.execute(db, text_argument(args, "query"), values(args)));
    if (operation == "select") return answer_json_text(reply, sql_.select(db, text_argument(args, "query"), values(args)));
    if (operation == "close") {
      // A string db closes that one connection; a missing or non-string db becomes nullopt, which
      // closes them all. The reply is true when at least one was closed.
      return reply(true, json(sql_.close(args.contains("db") && args["db"].is_string()
                                             ? std::optional<std::string>(db)
                                             : std::nullopt))
                             .dump());
    }
    reply(false, error_text_json("plugin:sql|" + std::string(operation) + " is not available"));
  }

  void shut_down() override { sql_.close_all(); }

 private:
  // Anything present is passed on as it is: SqlBridge reads null as no values and refuses whatever
  // else is not an array.
  static json values(const json& args) {
    auto found = args.find("values");
    return found == args.end() ? json::array() : *found;
  }

  // Asks the program's own get_db_path command, as the interface would.
  Result<std::string> database_path() {
    // SqlBridge::load holds its mutex while this runs, so other loads, lookups and closes wait
    // until the command has answered.
    CommandSink* sink = bridge_.commands();
    if (!sink) return fail("no command handler is attached");
    // Shared with the callback, since the command may answer on another thread and set_value may
    // still be finishing there when get() returns.
    auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answer->get_future();
    sink->invoke("get_db_path", "{}", [answer](bool ok, std::string body) {
      answer->set_value({ok, std::move(body)});
    });
    auto [ok, body] = future.get();
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which is no
    // string: a failure then reports the raw body, a success is refused.
    json value = json::parse(body, nullptr, false);
    if (!ok) return fail(value.is_string() ? value.get<std::string>() : body);
    if (!value.is_string()) return fail("get_db_path answered no path");
    return value.get<std::string>();
  }

  Bridge& bridge_;
  SqlBridge sql_;
};

class TextFilePlugin : public Plugin {
 public:
  explicit TextFilePlugin(TextFileScope scope) : scope_(std::move(scope)) {}
  std::string_view group() const override { return "fs"; }

  void call(std::string_view operation, const json& args, Reply reply) override {
    const std::string path = text_argument(args, "path");
    if (operation == "read_text_file") return answer(reply, scope_.read(path));
    if (operation == "write_text_file") return answer_status(reply, scope_.write(path, text_argument(args, "contents")));
    reply(false, error_text_json("plugin:fs|" + std::string(operation) + " is not available"));
  }

 private:
  TextFileScope scope_;
};

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(LinkOpener opener) : opener_(std::move(opener)) {}
  std::string_view group() const override { return "opener"; }

  void call(std::string_view operation, const json& args, Reply reply) override {
    if (operation == "open_url") return answer_status(reply, opener_.open(text_argument(args, "url")));
    reply(false, error_text_json("plugin:opener|" + std::string(operation) + " is not available"));
  }

 private:
  LinkOpener opener_;
};

class AppPlugin : public Plugin {
 public:
  std::string_view group() const override { return "app"; }
  void call(std::string_view operation, const json&, Reply reply) override {
    if (operation == "name") return reply(true, json(std::string(kProgramName)).dump());
    if (operation == "version") return reply(true, json(std::string(kProgramVersion)).dump());
    if (operation == "identifier") return reply(true, json(std::string(kIdentifier)).dump());
    reply(false, error_text_json("plugin:app|" + std::string(operation) + " is not available"));
  }
};

class WindowPlugin : public Plugin {
 public:
  explicit WindowPlugin(WindowQuery query) : query_(std::move(query)) {}
  std::string_view group() const override { return "window"; }
  void call(std::string_view operation, const json&, Reply reply) override {
    if (auto result = query_(std::string(operation))) return reply(true, *result);
    reply(false, error_text_json("plugin:window|" + std::string(operation) + " is not available"));
  }

 private:
  WindowQuery query_;
};

}  // namespace

std::unique_ptr<Plugin> make_sql_plugin(Bridge& bridge) { return std::make_unique<SqlPlugin>(bridge); }
std::unique_ptr<Plugin> make_text_file_plugin(TextFileScope scope) {
  return std::make_unique<TextFilePlugin>(std::move(scope));
}
std::unique_ptr<Plugin> make_opener_plugin(LinkOpener opener) { return std::make_unique<OpenerPlugin>(std::move(opener)); }
std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }
std::unique_ptr<Plugin> make_window_plugin(WindowQuery query) { return std::make_unique<WindowPlugin>(std::move(query)); }

// For example, "title" gives the program's name as a quoted JSON string, while "theme" gives
// nullopt and so WindowPlugin's "not available" error.
std::optional<std::string> configured_window_query(const std::string& operation) {
  if (operation == "inner_size" || operation == "outer_size") {
    return json{{"width", kWindowWidth}, {"height", kWindowHeight}}.dump();
  }
  if (operation == "title") return json(std::string(kProgramName)).dump();
  return std::nullopt;
}

}  // namespace mt::shell
