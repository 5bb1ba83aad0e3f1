// The registration script run in a temporary home: the Exec line it writes for a program path is
// the one the program itself writes for that path, the desktop's library reads the path back
// from it, and the entry's icon name is found in the hicolor theme among the files it installed.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/desktop_entry.h"

namespace ovix::platform {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A home of the test's own, removed at the end.
class TemporaryHome : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ovix-register-" + std::to_string(std::random_device()()));
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path entry() const { return root_ / "data" / "applications" / "ovix-desktop.desktop"; }

  // An executable at `folder`/ovix-desktop; its path.
  fs::path program_in(const std::string& folder) {
    const fs::path program = root_ / folder / "ovix-desktop";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  // The script's exit status, or -1 when it did not end normally.
  int register_program(const fs::path& program) {
    const std::string home = "HOME=" + (root_ / "home").string();
    const std::string data = "XDG_DATA_HOME=" + (root_ / "data").string();
    const std::string config = "XDG_CONFIG_HOME=" + (root_ / "config").string();
    const char* argv[] = {"bash", OVIX_REGISTER_SCRIPT, program.c_str(), nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", home.c_str(), data.c_str(), config.c_str(), nullptr};
    int status = 0;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), const_cast<char**>(envp), G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, nullptr, nullptr, &status, nullptr)) {
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path root_;
};

// The words of the entry's Exec line as the desktop's library reads the file, "%%" made "%".
std::optional<std::vector<std::string>> exec_words_as_read(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::vector<std::string>> out;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      out.emplace();
      for (gchar** arg = argv; *arg; ++arg) {
        std::string word;
        for (const char* c = *arg; *c; ++c) {
          if (c[0] == '%' && c[1] == '%') ++c;
          word += *c;
        }
        out->push_back(word);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return out;
}

TEST_F(TemporaryHome, TheExecLineIsTheProgramsOwnAndReadsBackAsThePath) {
  for (const std::string folder : {
           "plain",
           "Ovix Desktop",
           "it's",
           "q\"`$HOME\\x",
           "100%",
           "tab\there",
           "~user;a&b|c",
           "caf\xc3\xa9",
       }) {
    SCOPED_TRACE(folder);
    const fs::path program = program_in(folder);
    ASSERT_EQ(register_program(program), 0);
    const auto value = desktop_string_value(desktop_exec_word(program.string()) + " %u");
    ASSERT_TRUE(value);
    const std::string text = file_text(entry());
    EXPECT_NE(text.find("\nExec=" + *value + "\n"), std::string::npos) << text;
    EXPECT_EQ(exec_words_as_read(entry()), (std::vector<std::string>{program.string(), "%u"}));
    // The rest of the entry is the packaged one.
    EXPECT_NE(text.find("\nIcon=ovix-desktop\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/ovix;\n"), std::string::npos) << text;
  }
}

TEST_F(TemporaryHome, APathTheEntryCannotHoldIsRefusedAndNothingIsWritten) {
  const fs::path program = program_in("bell\a");
  EXPECT_NE(register_program(program), 0);
  EXPECT_FALSE(fs::exists(entry()));
}

// The pixel width of a PNG file, from its header.
int png_width(const fs::path& png) {
  const std::string bytes = file_text(png);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return -1;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  return (at(16) << 24) | (at(17) << 16) | (at(18) << 8) | at(19);
}

TEST_F(TemporaryHome, TheEntrysIconNameIsFoundAtEachSizeAmongTheInstalledIcons) {
  ASSERT_EQ(register_program(program_in("plain")), 0);
  // The user's data folder before the system's, as a desktop searches them.
  GtkIconTheme* theme = gtk_icon_theme_new();
  const std::string user_icons = (root_ / "data" / "icons").string();
  const gchar* path[] = {user_icons.c_str(), "/usr/share/icons"};
  gtk_icon_theme_set_search_path(theme, path, 2);
  gtk_icon_theme_set_custom_theme(theme, "hicolor");
  for (const int size : {32, 128, 256}) {
    SCOPED_TRACE(size);
    GtkIconInfo* info = gtk_icon_theme_lookup_icon(theme, "ovix-desktop", size, GTK_ICON_LOOKUP_NO_SVG);
    ASSERT_NE(info, nullptr);
    const fs::path found = gtk_icon_info_get_filename(info);
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(found, root_ / "data" / "icons" / "hicolor" / folder / "apps" / "ovix-desktop.png");
    EXPECT_EQ(png_width(found), size);
    g_object_unref(info);
  }
  g_object_unref(theme);
}

}  // namespace
}  // namespace ovix::platform
