#pragma once
// The embedded configuration as the program builds it at start, built once per test process and
// shared by every test that needs the real permission tables, pages or identity.
#include <memory>
#include <stdexcept>

#include "context/app_context.h"

namespace ovix::testing {

inline std::shared_ptr<const AppContext> embedded_context() {
  static const std::shared_ptr<const AppContext> context = [] {
    auto built = build_app_context(embedded_page_assets());
    if (!built) throw std::runtime_error(built.error());
    return std::make_shared<const AppContext>(std::move(built).value());
  }();
  return context;
}

}  // namespace ovix::testing
