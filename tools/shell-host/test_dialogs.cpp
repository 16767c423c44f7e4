/*
 * Stands in for the file dialogs with a queue that a test fills beforehand. The plug-in settles a
 * call's options, and the shared DialogAnswers records the request and pops the oldest answer
 * under one lock, so filling, answering and reading back may happen on different threads.
 */
#include "test_dialogs.hpp"

#include "shell/dialog_proposal.hpp"

namespace mt::shell_host {

using nlohmann::json;

Status DialogAnswers::queue(const json& answers) {
  if (!answers.is_array()) return fail("answers must be an array of paths and nulls");
  // The whole array is checked before anything is queued, so one bad entry leaves the queue as it
  // was.
  for (const auto& answer : answers) {
    if (!answer.is_string() && !answer.is_null()) return fail("answers must be an array of paths and nulls");
  }
  std::lock_guard guard(mutex_);
  for (const auto& answer : answers) answers_.push_back(answer);
  return {};
}

json DialogAnswers::answer(const std::string& operation, const json& options) {
  std::lock_guard guard(mutex_);
  // Recorded even when no answer waits, so a cancelled dialog still shows up in requests().
  requests_.push_back({{"operation", operation}, {"options", options}});
  if (answers_.empty()) return nullptr;
  json next = std::move(answers_.front());
  answers_.pop_front();
  return next;
}

json DialogAnswers::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

namespace {

class TestDialogPlugin : public shell::Plugin {
 public:
  explicit TestDialogPlugin(DialogAnswers& answers) : answers_(answers) {}
  std::string_view group() const override { return "dialog"; }

  void call(std::string_view operation, const json& args, shell::Reply reply) override {
    if (operation != "open" && operation != "save") {
      return reply(false, shell::error_text_json("plugin:dialog|" + std::string(operation) + " is not available"));
    }
    const json options = shell::dialog_options(args, shell::documents_folder());
    // With the replace handler, a path that is not valid UTF-8 gets substitute characters instead
    // of making dump throw.
    reply(true, answers_.answer(std::string(operation), options).dump(-1, ' ', false, json::error_handler_t::replace));
  }

 private:
  DialogAnswers& answers_;
};

}  // namespace

std::unique_ptr<shell::Plugin> make_test_dialog_plugin(DialogAnswers& answers) {
  return std::make_unique<TestDialogPlugin>(answers);
}

}  // namespace mt::shell_host
