#pragma once
// Links of the program's "ovix" scheme, from the start, from the system while running, and from
// a second start of the program.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app.h"

namespace ovix::app {

// Carries out one link: navigate the main window, toggle the notch, or complete a sign-in. Log
// lines never carry the link, its code or its state.
void handle_deep_link(const core::App& app, const std::string& url);

// The listener of "deep-link://new-url": a JSON array of URL texts, handled in order; any other
// payload is dropped whole.
void on_deep_link_urls(const core::App& app, const std::string& payload_json);

// Registers `on_deep_link_urls` for the rest of the run.
void install_deep_link_listener(const core::App& app);

// A later start of the program: hands its link over, shows the main window and handles every
// "ovix://" argument, each link once.
void on_second_instance(const core::App& app, const std::vector<std::string>& args, const std::filesystem::path& cwd);

}  // namespace ovix::app
