/*
 * Builds the program's context in order: configuration values derived from the service origin, the
 * page assets, the optional window icon, package details from a parsed SemVer version, and the
 * command access table from the referenced capabilities. build_app_context stops at the first
 * failure. build_app_context_on_thread runs it on a new pthread with a chosen stack size and joins
 * before returning. The _or_exit variants print any failure and end the process with
 * kStartFailedExitCode.
 */
#include "context/app_context.h"
#include "config/deep_link_route.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "base/exit_code.h"
#include "base/format.h"
#include "base/log.h"
#include "config/url_rules.h"
#include "context/permissions.h"
#include "url/url.h"

namespace ovix {
namespace {

// Falls back to the whole text when it does not parse or has no host, so app_identifier still gets
// labels to work with.
std::string service_host(std::string_view service_origin) {
  const auto parsed = url::Url::parse(service_origin);
  if (!parsed || !parsed->host()) return std::string(service_origin);
  return parsed->host()->serialized;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // "0" passes, but "07", the empty text and any text with a non-digit fail.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses before value*10+digit would pass UINT64_MAX, so "18446744073709551616" fails while
    // "18446744073709551615" parses.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = value;
  return true;
}

// Checks dot-separated identifiers, none empty, made only of ASCII letters, digits and "-". With
// numeric_rules, an all-digit identifier may not start with "0": "rc.01" fails, but "rc.0a"
// passes.
bool valid_identifiers(std::string_view text, bool numeric_rules) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return false;
    const bool all_digits = std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric_rules && all_digits && part.size() > 1 && part.front() == '0') return false;
    if (!std::all_of(part.begin(), part.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        })) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// ---- SemVer ------------------------------------------------------------------------------------

Result<SemVer> SemVer::parse(std::string_view text) {
  const auto bad = [text] { return Failure{format("invalid semantic version `{}`", text)}; };
  SemVer version;
  std::string_view core = text;
  // The build part is cut off first, so a "-" inside it is not read as a pre-release: "1.0.0+b-5"
  // has build "b-5" and no pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(version.build, false)) return bad();
  }
  // The first "-" of what remains opens the pre-release, which may hold more dashes: "1.0.0-rc-1"
  // gives "rc-1".
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(version.pre, true)) return bad();
  }
  const auto dot1 = core.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return bad();
  if (!parse_number(core.substr(0, dot1), version.major) ||
      !parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), version.minor) ||
      !parse_number(core.substr(dot2 + 1), version.patch)) {
    return bad();
  }
  return version;
}

std::string SemVer::to_string() const {
  std::string out = format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

// ---- configuration values ----------------------------------------------------------------------

std::string content_security_policy(std::string_view service_origin) {
  // The service origin is added to connect-src only. Scripts, styles and images stay limited to
  // the pages' own origin, plus inline styles and data: images.
  return format(
      "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
      "connect-src 'self' {} ipc: http://ipc.localhost",
      service_origin);
}

std::string app_identifier(std::string_view service_origin) {
  const std::string host = service_host(service_origin);
  std::vector<std::string_view> labels;
  std::string_view rest = host;
  for (std::size_t dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
    labels.push_back(rest.substr(0, dot));
    rest = rest.substr(dot + 1);
  }
  labels.push_back(rest);
  std::string out;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    out.append(*it);
    out.push_back('.');
  }
  return out + "desktop";
}

nlohmann::ordered_json facility_settings(std::string_view service_origin) {
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
  // Uses the same constant that route_deep_link checks, so registration and routing name one
  // scheme.
  plugins["deep-link"]["desktop"]["schemes"] = nlohmann::ordered_json::array({std::string(config::DEEP_LINK_SCHEME)});
  nlohmann::ordered_json updater = nlohmann::ordered_json::object();
  // Lists the service endpoint first, then a fixed file on the "releases." subdomain of the
  // service host. The brace placeholders are kept exactly as written, since these are plain
  // concatenations.
  updater["endpoints"] = nlohmann::ordered_json::array(
      {std::string(service_origin) +
           "/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}",
       "https://releases." + service_host(service_origin) + "/desktop/latest.json"});
  updater["pubkey"] = std::string(UPDATER_PUBLIC_KEY);
  updater["requireSignedVersion"] = true;
  updater["windows"]["installMode"] = "passive";
  plugins["updater"] = std::move(updater);
  return plugins;
}

ContextSources ContextSources::embedded() {
  ContextSources sources;
  sources.service_origin = std::string(config::PRODUCTION_ORIGIN);
  sources.capability_refs = {std::string(CAPABILITY_BOOT), std::string(CAPABILITY_MAIN), std::string(CAPABILITY_NOTCH),
                             std::string(CAPABILITY_OVERLAY)};
  sources.capabilities = default_capabilities(sources.service_origin);
  return sources;
}

// ---- building ----------------------------------------------------------------------------------

Result<AppContext> build_app_context(PageAssets assets, const ContextSources& sources) {
  AppContext context;

  // 1. The configuration.
  AppConfig& config = context.config;
  config.product_name = std::string(PRODUCT_NAME);
  config.version = std::string(APP_VERSION);
  config.identifier = app_identifier(sources.service_origin);
  config.security.csp = content_security_policy(sources.service_origin);
  config.security.dangerous_disable_asset_csp_modification = false;
  config.security.capabilities = sources.capability_refs;
  config.frontend_dist = "../dist";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  config.plugins = facility_settings(sources.service_origin);

  // 2. The page assets.
  context.assets = std::move(assets);

  // 3. The default window icon.
  const auto icon = embedded_window_icon_png();
  // A missing icon is only a warning; default_window_icon_png then stays empty.
  if (icon.empty()) {
    log_warning(log_target::lib, "default window icon unavailable: no application icon is embedded in this build");
  } else {
    context.default_window_icon_png.assign(icon.begin(), icon.end());
  }

  // 4. The package information.
  auto version = SemVer::parse(APP_VERSION);
  // An APP_VERSION that is not valid SemVer fails the whole build, before any permission work
  // starts.
  if (!version.ok()) return Failure{version.error()};
  context.package = PackageInfo{std::string(PRODUCT_NAME), std::move(version).value(), "Ovix",
                                std::string(APP_DESCRIPTION), std::string(PACKAGE_NAME)};

  // 5. The permission authority: the manifests, then the table resolved from the capabilities
  //    that the configuration references, in the order referenced.
  std::vector<Capability> referenced;
  // Each reference must name a defined capability, found by identifier. A reference listed twice
  // is added twice, and capabilities that no reference names are left out.
  for (const std::string& ref : sources.capability_refs) {
    const auto it = std::find_if(sources.capabilities.begin(), sources.capabilities.end(),
                                 [&ref](const Capability& c) { return c.identifier == ref; });
    if (it == sources.capabilities.end()) return Failure{format("capability `{}` is not defined", ref)};
    referenced.push_back(*it);
  }
  auto table = build_command_access_table(referenced, build_permission_manifests());
  if (!table.ok()) return Failure{table.error()};
  context.command_access = std::move(table).value();

  // 6. Assembled.
  return context;
}

Result<AppContext> build_app_context(PageAssets assets) {
  return build_app_context(std::move(assets), ContextSources::embedded());
}

// ---- the context thread ------------------------------------------------------------------------

namespace {

// Shared by the creating thread and the context thread. `sources` borrows the caller's object,
// which outlives the thread because the creator joins before returning.
struct ContextThreadJob {
  PageAssets assets;
  const ContextSources* sources = nullptr;
  std::optional<Result<AppContext>> result;
};

// The body of the context thread (`context_thread_main`).
void* context_thread_main(void* raw) {
  auto* job = static_cast<ContextThreadJob*>(raw);
  pthread_setname_np(pthread_self(), "ovix-context");
  // Every exception becomes a Failure, so nothing escapes the thread body and the creator always
  // finds a result to read.
  try {
    job->result.emplace(build_app_context(std::move(job->assets), *job->sources));
  } catch (const std::exception& e) {
    job->result.emplace(Failure{format("unexpected error: {}", e.what())});
  } catch (...) {
    job->result.emplace(Failure{"unexpected error"});
  }
  return nullptr;
}

}  // namespace

Result<AppContext> build_app_context_on_thread(PageAssets assets, const ContextSources& sources,
                                               std::size_t stack_size) {
  const auto thread_failure = [](int error) {
    return Failure{format("unable to create thread with 8MiB stack: {}", std::strerror(error))};
  };
  auto job = std::make_unique<ContextThreadJob>();
  job->assets = std::move(assets);
  job->sources = &sources;

  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return thread_failure(rc);
  // Each step runs only if the previous one succeeded, with rc keeping the first error, and the
  // attributes are destroyed either way. A stack size the system refuses fails here.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &context_thread_main, job.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return thread_failure(rc);
  // The caller blocks until the build ends, so the call stays synchronous while the work runs on
  // the sized stack.
  if (const int joined = pthread_join(thread, nullptr); joined != 0) return thread_failure(joined);

  if (!job->result) return Failure{"the generated application context failed during creation: no result"};
  if (!job->result->ok()) {
    return Failure{format("the generated application context failed during creation: {}", job->result->error())};
  }
  return std::move(*job->result).value();
}

AppContext build_app_context_or_exit(PageAssets assets, const ContextSources& sources, std::size_t stack_size) {
  auto context = build_app_context_on_thread(std::move(assets), sources, stack_size);
  // _Exit runs no atexit handlers or static destructors and need not flush streams, so the message
  // is flushed by hand first.
  if (!context.ok()) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    std::fflush(stderr);
    std::_Exit(kStartFailedExitCode);
  }
  return std::move(context).value();
}

AppContext build_app_context_or_exit() {
  // Built once and kept for the program's life, so the pointer that the thread job holds stays
  // valid.
  static const ContextSources sources = ContextSources::embedded();
  return build_app_context_or_exit(embedded_page_assets(), sources);
}

}  // namespace ovix
