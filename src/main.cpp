// The process entry: the desktop backend, then the application.
#include <cstdio>

#if defined(OVIX_WITH_GTK_BACKEND) && __has_include("platform/gtk/gtk_platform.h")
#include "platform/gtk/gtk_platform.h"
// Set only when the build asks for the GTK backend and its header is present; otherwise main only
// reports the missing backend.
#define OVIX_HAS_DESKTOP_BACKEND 1
#endif

#include "app/run.h"
#include "base/exit_code.h"

int main(int argc, char** argv) {
#ifdef OVIX_HAS_DESKTOP_BACKEND
  auto platform = ovix::platform::gtk::make_platform(argc, argv);
  // A null platform means no desktop session could be opened, so the application never starts.
  if (!platform) {
    std::fprintf(stderr, "error while building Ovix Desktop: no desktop session\n");
    return ovix::kStartFailedExitCode;
  }
  return ovix::app::run(*platform);
#else
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "ovix-desktop: this build has no desktop backend\n");
  return 1;
#endif
}
