#pragma once
// Small file helpers for the tests that keep files on disk.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ovix::testing {

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace ovix::testing
