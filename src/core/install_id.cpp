/*
 * Loads the installation's id from the install-id file in the data folder, or creates a random
 * version-4 UUID and writes it there. A stored id is trimmed and lower-cased before it is
 * validated, so upper-case text in the file is accepted. A missing, unreadable or invalid file is
 * overwritten with a fresh id. InstallIdCell runs this once per process under std::call_once and
 * caches the result, including a failure.
 */
#include "core/install_id.h"

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/crypto.h"
#include "base/text.h"

namespace ovix::core {
namespace fs = std::filesystem;

namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::optional<std::string> new_install_id(platform::RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  if (!random.fill(bytes)) return std::nullopt;
  // Sets the version nibble to 4 and the top variant bits to 10, which is what is_valid_install_id
  // checks at positions 14 and 19.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  const std::string hex = hex_encode(bytes);
  // The 32 hex digits are split 8-4-4-4-12 with dashes, giving the 36-character form.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

}  // namespace

bool is_valid_install_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (i == 14) {
      if (c != '4') return false;
    } else if (i == 19) {
      // Variant bits 10 leave only 8, 9, a or b as the first digit of the fourth group.
      if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
    } else if (!is_lower_hex(c)) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> load_or_create_install_id(const std::optional<fs::path>& data_dir,
                                                     platform::RandomSource& random) {
  if (!data_dir || data_dir->empty()) return std::nullopt;
  const fs::path file = *data_dir / kInstallIdFile;
  if (auto text = read_file(file)) {
    std::string id(trim_white_space(*text));
    for (auto& c : id) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (is_valid_install_id(id)) return id;
  }
  auto id = new_install_id(random);
  if (!id) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  // When the folder cannot be created the id cannot be kept, so none is returned rather than an
  // unsaved id.
  if (ec) return std::nullopt;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::nullopt;
  out << *id;
  out.close();
  if (!out) return std::nullopt;
  return id;
}

std::optional<std::string> InstallIdCell::get_or_init(const std::optional<fs::path>& data_dir,
                                                      platform::RandomSource& random) {
  std::call_once(once_, [&] { value_ = load_or_create_install_id(data_dir, random); });
  return value_;
}

}  // namespace ovix::core
