#pragma once
// Incoming URLs of the program's schemes, read from the command line.
#include <string>
#include <vector>

#include "platform/single_instance.h"

namespace ovix::platform::gtk {

// The URLs of the program's schemes given on a command line (program path first).
std::vector<std::string> scheme_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes,
                                     bool only_single_argument);

class ArgDeepLinks final : public DeepLinks {
 public:
  void configure(std::vector<std::string> args, std::vector<std::string> schemes) {
    args_ = std::move(args);
    schemes_ = std::move(schemes);
  }
  Result<std::vector<std::string>> startup_urls() override { return scheme_urls(args_, schemes_, false); }
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> schemes_;
};

}  // namespace ovix::platform::gtk
