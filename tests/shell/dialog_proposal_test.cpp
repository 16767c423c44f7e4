/*
 * Tests how the shell picks the folder a file dialog starts in. documents_folder_from finds the
 * documents folder from the home path, the text of the user-dirs file and an environment value;
 * dialog_options then puts such a folder into the options of a dialog call. Both tests are tables
 * of inputs and expected results.
 */
#include "shell/dialog_proposal.hpp"

#include <gtest/gtest.h>

namespace mt::shell {
namespace {

using nlohmann::json;

TEST(DocumentsFolder, AsXdgUserDirNamesIt) {
  struct Case {
    const char* what;
    // No value stands for a missing file, unlike a file without a matching entry; a null
    // environment stands for an unset variable.
    std::optional<std::string> user_dirs;
    const char* environment;
    std::string folder;
  };
  // The order is file entry, environment, home. An absolute entry beats "/elsewhere", and a
  // relative one falls through to the environment, where $HOME is expanded too. A trailing slash
  // is dropped, so "$HOME/" gives "/home/mona".
  const Case cases[] = {
      {"the file's entry", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       nullptr, "/home/mona/Dokumente"},
      {"an absolute entry", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/elsewhere", "/srv/docs"},
      {"escapes undone", "XDG_DOCUMENTS_DIR=\"$HOME/My\\ \\\"Docs\\\"\"\n", nullptr, "/home/mona/My \"Docs\""},
      {"the last entry wins", "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", nullptr,
       "/home/mona/b"},
      {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", nullptr, "/home/mona"},
      {"a commented entry", "#XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", nullptr, "/home/mona"},
      {"a relative entry is ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", "$HOME/Env", "/home/mona/Env"},
      {"another key with the same start", "XDG_DOCUMENTS_DIRX=\"/x\"\n", nullptr, "/home/mona"},
      {"no file: the environment", std::nullopt, "/home/mona/Documents", "/home/mona/Documents"},
      {"neither: home", std::nullopt, nullptr, "/home/mona"},
      {"no entry: home", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", nullptr, "/home/mona"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(documents_folder_from("/home/mona", c.user_dirs, c.environment), c.folder) << c.what;
  }
}

TEST(DialogOptions, AProposalWithoutAFolderGoesIntoDocuments) {
  const std::string documents = "/home/mona/Documents";
  struct Case {
    json args;
    json options;
  };
  // Only a bare file name is joined to the folder; a path with a slash stays as it is, even the
  // relative "sub/payroll.xlsx". A missing, empty or null defaultPath becomes the folder itself,
  // and options that are absent or not an object count as empty. Other keys, such as the title,
  // are kept.
  const Case cases[] = {
      {{{"options", {{"defaultPath", "payroll.xlsx"}, {"title", "Save"}}}},
       {{"defaultPath", "/home/mona/Documents/payroll.xlsx"}, {"title", "Save"}}},
      {{{"options", {{"defaultPath", "/tmp/payroll.xlsx"}}}}, {{"defaultPath", "/tmp/payroll.xlsx"}}},
      {{{"options", {{"defaultPath", "sub/payroll.xlsx"}}}}, {{"defaultPath", "sub/payroll.xlsx"}}},
      {{{"options", {{"directory", true}}}}, {{"directory", true}, {"defaultPath", documents}}},
      {{{"options", {{"defaultPath", ""}}}}, {{"defaultPath", documents}}},
      {{{"options", {{"defaultPath", nullptr}}}}, {{"defaultPath", documents}}},
      {json::object(), {{"defaultPath", documents}}},
      {{{"options", "x"}}, {{"defaultPath", documents}}},
  };
  for (const auto& c : cases) EXPECT_EQ(dialog_options(c.args, documents), c.options) << c.args.dump();
  // With the root as folder, the join must not add a second slash: "/a.csv", not "//a.csv".
  EXPECT_EQ(dialog_options({{"options", {{"defaultPath", "a.csv"}}}}, "/"), json({{"defaultPath", "/a.csv"}}));
}

}  // namespace
}  // namespace mt::shell
