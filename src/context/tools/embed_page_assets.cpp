// Build step: embeds the built-in pages of dist/ into a generated C++ source.
// Every file becomes a Brotli-compressed (quality 11, 22-bit window) byte array of the asset
// table; every script asset's SHA-256 is recorded in the policy's source form for the CSP.
// The step also refuses pages that the served CSP would break: inline scripts, style elements
// without the nonce placeholder, and style attributes.
//
// embed_page_assets --dist DIR --out FILE [--icon PNG] [--define NAME=VALUE]...
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__OVIX_STYLE_NONCE__";

[[noreturn]] void die(const std::string& message) {
  std::cerr << "embed_page_assets: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string mime_type_for(const fs::path& path) {
  const std::string ext = path.extension().string();
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

bool is_script(const std::string& mime) { return mime.starts_with("text/javascript"); }
bool is_html(const std::string& mime) { return mime.starts_with("text/html"); }
bool is_text(const std::string& mime) { return mime.starts_with("text/") || mime == "application/json"; }

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    die("SHA-256 failed");
  }
  unsigned char encoded[64] = {};
  const int n = EVP_EncodeBlock(encoded, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)) + "'";
}

std::string brotli(const std::string& bytes, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    die("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// The pages are served with a CSP that admits only the nonce'd style element and script files.
void check_html(const std::string& key, const std::string& html) {
  const std::regex script_tag(R"(<script\b[^>]*>)", std::regex::icase);
  const std::regex src_attr(R"(\ssrc\s*=)", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag); it != std::sregex_iterator(); ++it) {
    if (!std::regex_search(it->str(), src_attr)) {
      die(key + ": inline <script> elements are not allowed (the CSP refuses them); load a script file instead");
    }
  }
  const std::regex style_tag(R"(<style\b[^>]*>)", std::regex::icase);
  const std::string nonce = "nonce=\"" + std::string(STYLE_NONCE_PLACEHOLDER) + "\"";
  for (auto it = std::sregex_iterator(html.begin(), html.end(), style_tag); it != std::sregex_iterator(); ++it) {
    if (it->str().find(nonce) == std::string::npos) {
      die(key + ": every <style> element must carry " + nonce + " (the CSP admits only the nonce'd style sheet)");
    }
  }
  const std::regex style_attr(R"(<[^>]*\sstyle\s*=)", std::regex::icase);
  if (std::regex_search(html, style_attr)) {
    die(key + ": style attributes are not allowed (the CSP refuses them); use classes in the style sheet");
  }
  if (html.find("charset=\"utf-8\"") == std::string::npos && html.find("charset=utf-8") == std::string::npos) {
    die(key + ": the page must declare <meta charset=\"utf-8\">");
  }
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n   ";
    char hex[8];
    std::snprintf(hex, sizeof hex, " 0x%02x,", static_cast<unsigned char>(bytes[i]));
    out << hex;
  }
  out << "\n};\n";
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist;
  fs::path output;
  fs::path icon;
  std::vector<std::pair<std::string, std::string>> defines;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--dist") {
      dist = next();
    } else if (arg == "--out") {
      output = next();
    } else if (arg == "--icon") {
      icon = next();
    } else if (arg == "--define") {
      const std::string def = next();
      const auto eq = def.find('=');
      if (eq == std::string::npos || eq == 0) die("--define needs NAME=VALUE");
      const std::string value = def.substr(eq + 1);
      if (value.find_first_of("\"'\\`<>\r\n") != std::string::npos) die("unsafe characters in the value of " + def);
      defines.emplace_back(def.substr(0, eq), value);
    } else {
      die("unknown argument " + arg);
    }
  }
  if (dist.empty() || output.empty())
    die("usage: embed_page_assets --dist DIR --out FILE [--icon PNG] [--define NAME=VALUE]...");
  if (!fs::is_directory(dist)) die(dist.string() + " is not a directory");

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  struct Entry {
    std::string key;
    std::string mime;
    std::string compressed;
    std::size_t size;
  };
  std::vector<Entry> entries;
  std::vector<std::string> script_hashes;
  std::vector<std::string> html_keys;
  for (const fs::path& file : files) {
    // (append rather than operator+: GCC 12 at -O3 reports a false -Wrestrict for "/" + string)
    std::string key = "/";
    key.append(fs::relative(file, dist).generic_string());
    const std::string mime = mime_type_for(file);
    std::string bytes = read_file(file);
    if (is_text(mime)) {
      for (const auto& [name, value] : defines) bytes = replace_all(std::move(bytes), name, value);
    }
    if (is_html(mime)) {
      check_html(key, bytes);
      html_keys.push_back(key);
    }
    if (is_script(mime)) script_hashes.push_back(sha256_source(bytes));
    entries.push_back({key, mime, brotli(bytes, is_text(mime)), bytes.size()});
  }
  if (std::find(html_keys.begin(), html_keys.end(), "/index.html") == html_keys.end()) {
    die(dist.string() + " has no index.html");
  }

  std::ostringstream out;
  out << "// Generated by embed_page_assets from " << dist.generic_string() << ". Do not edit.\n"
      << "#include <cstdint>\n#include <span>\n#include <string>\n#include <string_view>\n#include <utility>\n#include <vector>\n\n"
      << "#include \"context/page_assets.h\"\n\nnamespace ovix {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "// " << entries[i].key << ": " << entries[i].size << " bytes, " << entries[i].compressed.size()
        << " compressed\n";
    write_bytes(out, "ASSET_" + std::to_string(i), entries[i].compressed);
  }
  const bool has_icon = !icon.empty();
  if (has_icon) write_bytes(out, "WINDOW_ICON", read_file(icon));
  out << "\n}  // namespace\n\nPageAssets embedded_page_assets() {\n  std::vector<PageAsset> assets = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "      PageAsset{" << cpp_string(entries[i].key) << ", " << cpp_string(entries[i].mime) << ", ASSET_" << i
        << ", " << entries[i].size << "},\n";
  }
  out << "  };\n  CspHashes hashes;\n";
  // Tables of string_views copied in loops: GCC 12 at -O3 reports false -Warray-bounds for
  // std::string temporaries made from literals inside push_back.
  out << "  static constexpr std::string_view SCRIPT_HASHES[] = {";
  for (const std::string& hash : script_hashes) out << cpp_string(hash) << ", ";
  out << "\"\"};\n  for (const std::string_view hash : SCRIPT_HASHES) {\n"
      << "    if (!hash.empty()) hashes.global_script_hashes.emplace_back(hash);\n  }\n";
  out << "  static constexpr std::string_view HTML_PAGES[] = {";
  for (const std::string& key : html_keys) out << cpp_string(key) << ", ";
  out << "\"\"};\n  for (const std::string_view page : HTML_PAGES) {\n"
      << "    if (!page.empty()) hashes.page_script_hashes.emplace(std::string(page), std::vector<std::string>{});\n  }\n";
  out << "  return PageAssets(std::move(assets), std::move(hashes));\n}\n\n"
      << "std::span<const std::uint8_t> embedded_window_icon_png() { return " << (has_icon ? "WINDOW_ICON" : "{}")
      << "; }\n\n}  // namespace ovix\n";

  const std::string text = out.str();
  fs::create_directories(output.parent_path());
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) die("cannot write " + output.string());
  return 0;
}
