/*
 * Turns an "open" or "save" call into a native GTK file chooser and answers it with the chosen
 * path as a JSON string, or null. A call is checked on the caller's thread, then packed into a
 * heap-allocated DialogCall and handed to GLib's default main context. There show_dialog builds
 * the chooser, and on_response later sends the reply and frees both dialog and DialogCall. The map
 * of open dialogs lets stop() find those still waiting and end them through the same on_response.
 */
#include "shell/file_dialogs.hpp"

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "shell/dialog_proposal.hpp"

namespace mt::shell {

using nlohmann::json;

namespace {

// One request, created in call() and deleted by on_response. It holds its own copies, because the
// dialog may be built and answered after call() has returned and its string views are gone.
struct DialogCall {
  std::string operation;
  json options;
  Reply reply;
  std::function<void*()> parent;
};

// The dialogs on screen; touched on the main thread only.
std::map<GtkNativeDialog*, DialogCall*>& open_dialogs() {
  static std::map<GtkNativeDialog*, DialogCall*> dialogs;
  return dialogs;
}

// A missing or non-array "filters" leaves the chooser unfiltered; extensions that are not strings
// are skipped.
void add_filters(GtkFileChooser* chooser, const json& options) {
  auto filters = options.find("filters");
  if (filters == options.end() || !filters->is_array()) return;
  for (const auto& filter : *filters) {
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.value("name", "").c_str());
    if (auto extensions = filter.find("extensions"); extensions != filter.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (!extension.is_string()) continue;
        const std::string suffix = extension.get<std::string>();
        // "*" has to be a pattern to match names without a dot too; a suffix such as "png" matches
        // only names ending in ".png".
        if (suffix == "*") gtk_file_filter_add_pattern(file_filter, "*");
        else gtk_file_filter_add_suffix(file_filter, suffix.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, file_filter);
    // The chooser keeps its own reference, so the one from gtk_file_filter_new is dropped here.
    g_object_unref(file_filter);
  }
}

// Splits a proposed path into a start folder and a file name. An existing directory is used whole
// as the folder. Otherwise "/home/a/b.txt" gives "/home/a" and "b.txt", "/b.txt" gives "/" (the
// one-character case, or the folder would come out empty), and "b.txt" gives a name and no folder.
void set_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  const bool is_folder = g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
  std::string folder = is_folder ? path : std::string();
  std::string name;
  if (!is_folder) {
    const std::size_t slash = path.find_last_of('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) folder = path.substr(0, slash == 0 ? 1 : slash);
  }
  if (!folder.empty()) {
    GFile* file = g_file_new_for_path(folder.c_str());
    gtk_file_chooser_set_current_folder(chooser, file, nullptr);
    g_object_unref(file);
  }
  // An open dialog uses just the folder part; a proposed name has a use only where a new file is
  // named.
  if (saving && !name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
}

// Ends a dialog, whether the user answered it or stop() cancelled it. The answer stays null unless
// the response is an accept and the chosen file has a local path.
void on_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (char* path = g_file_get_path(file)) {
        answer = path;
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  // File names on Linux need not be valid UTF-8, and a strict dump would throw on one; `replace`
  // substitutes the bad bytes instead.
  call->reply(true, answer.dump(-1, ' ', false, json::error_handler_t::replace));
  open_dialogs().erase(dialog);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  delete call;
}

// Runs once on the main context, as G_SOURCE_REMOVE asks for no repeat. Ownership of `call` passes
// through the signal's data pointer to on_response.
gboolean show_dialog(gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  const bool saving = call->operation == "save";
  // An open dialog with `directory` true chooses a folder instead of a file.
  const auto directory = call->options.find("directory");
  const bool folder = !saving && directory != call->options.end() && directory->is_boolean() && directory->get<bool>();
  const std::string title = call->options.value("title", saving ? "Save" : "Open");
  GtkWindow* parent = static_cast<GtkWindow*>(call->parent ? call->parent() : nullptr);
  const GtkFileChooserAction action =
      saving ? GTK_FILE_CHOOSER_ACTION_SAVE : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  add_filters(GTK_FILE_CHOOSER(dialog), call->options);
  set_default_path(GTK_FILE_CHOOSER(dialog), call->options.value("defaultPath", ""), saving);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
  // Entered before the dialog is shown, so a response always finds its entry to erase.
  open_dialogs().emplace(GTK_NATIVE_DIALOG(dialog), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

class DialogPlugin : public Plugin {
 public:
  explicit DialogPlugin(std::function<void*()> parent) : parent_(std::move(parent)) {}
  std::string_view group() const override { return "dialog"; }

  void call(std::string_view operation, const json& args, Reply reply) override {
    if (operation != "open" && operation != "save") {
      return reply(false, error_text_json("plugin:dialog|" + std::string(operation) + " is not available"));
    }
    // Without GTK no dialog could be built, so the call is refused at once instead of being
    // queued.
    if (!gtk_is_initialized()) return reply(false, error_text_json("file dialogs need the program's window"));
    g_main_context_invoke(nullptr, show_dialog,
                          new DialogCall{std::string(operation), dialog_options(args, documents_folder()),
                                         std::move(reply), parent_});
  }

  // A dialog still open when the program ends counts as cancelled.
  void stop() override {
    if (!gtk_is_initialized()) return;
    g_main_context_invoke(nullptr, [](gpointer) -> gboolean {
      // Works on a copy, because on_response erases from the real map and would invalidate the
      // loop's iterator. The handler is disconnected first so that destroying the dialog cannot
      // reach on_response again with a freed call.
      auto dialogs = open_dialogs();
      for (auto& [dialog, call] : dialogs) {
        g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(on_response), call);
        on_response(dialog, GTK_RESPONSE_CANCEL, call);
      }
      return G_SOURCE_REMOVE;
    }, nullptr);
  }

 private:
  std::function<void*()> parent_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin(std::function<void*()> parent) {
  return std::make_unique<DialogPlugin>(std::move(parent));
}

}  // namespace mt::shell
