// The start entry that launch at login writes, read back the way the desktop reads it: the key
// file's string value, then the Exec rules (shell-like quoting, "%%" for a literal percent sign).
#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "platform/gtk/autostart.h"

namespace ovix::platform::gtk {
namespace {

// The program and arguments a desktop would start for the entry, or none when it cannot read it.
std::optional<std::vector<std::string>> exec_as_read(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::vector<std::string>> out;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
      out.emplace();
      for (gchar** arg = argv; *arg; ++arg) {
        std::string text;
        for (const char* c = *arg; *c; ++c) {
          if (c[0] == '%' && c[1] == '%') ++c;
          text += *c;
        }
        out->push_back(text);
      }
      g_strfreev(argv);
    }
    g_free(exec);
  }
  g_key_file_free(file);
  return out;
}

TEST(AutostartEntry, ThePathComesBackAsTheOneProgramToStart) {
  for (const std::string path : {
           "/usr/bin/ovix-desktop",
           "/opt/Ovix Desktop/ovix-desktop",
           "/home/a$HOME/`id`/\"quoted\"/ovix",
           "/home/back\\slash\\/ovix",
           "/tmp/100%/%u/ovix",
           "/tmp/it's; rm -rf ~ &/ovix",
           "/tmp/caf\xc3\xa9/ovix",
           "/tmp/two\nlines/ovix",
           "/tmp/tab\there/ovix",
       }) {
    auto entry = autostart_entry_text("Ovix", path);
    ASSERT_TRUE(entry) << path;
    EXPECT_EQ(exec_as_read(*entry), std::vector<std::string>{path}) << *entry;
    EXPECT_NE(entry->find("\nType=Application\n"), std::string::npos);
  }
}

// Readers that split the line at spaces and keep quotes (the opener of a desktop without an
// environment of its own) find a plain path only when it is written bare.
TEST(AutostartEntry, APlainPathIsWrittenWithoutQuotes) {
  auto entry = autostart_entry_text("Ovix", "/usr/bin/ovix-desktop");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("\nExec=/usr/bin/ovix-desktop\n"), std::string::npos) << *entry;
}

TEST(AutostartEntry, APathTheFormatCannotHoldIsRefused) {
  EXPECT_FALSE(autostart_entry_text("Ovix", "/tmp/bell\a/ovix"));
  EXPECT_FALSE(autostart_entry_text("Ovix", "/tmp/del\x7f/ovix"));
  EXPECT_FALSE(autostart_entry_text("Ovix", ""));
}

}  // namespace
}  // namespace ovix::platform::gtk
