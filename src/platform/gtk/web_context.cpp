#include "platform/gtk/web_context.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <filesystem>

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/top_navigation.h"
#include "platform/gtk/webview_signals.h"
#include "platform/gtk/windows.h"

namespace ovix::platform::gtk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The path of a request for one of the built-in pages, or none for any other host.
std::optional<std::string> local_page_path(const char* uri, const std::string& page_host) {
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!parsed) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  std::optional<std::string> path;
  if (host && page_host == host) {
    path = g_uri_get_path(parsed);
    if (path->empty()) path = "/";
  }
  g_uri_unref(parsed);
  return path;
}

WebKitURISchemeResponse* make_response(const AssetResponse& asset) {
  GBytes* bytes = g_bytes_new(asset.body.data(), asset.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(asset.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_type = false;
  for (const auto& [name, value] : asset.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) has_type = true;
  }
  if (!asset.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer, asset.content_type.c_str());
    // set_content_type alone gives fetch() no Content-Type header.
    if (!has_type) soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  return answer;
}

// Every request is finished, with an error when there is nothing to serve.
void on_local_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& host = static_cast<GtkWindows*>(data)->host();
  auto path = local_page_path(webkit_uri_scheme_request_get_uri(request), host.page_host);
  if (!path) return finish_with_error(request, "no such page");
  if (!host.assets) return finish_with_error(request, "no page server");
  AssetResponse asset;
  try {
    asset = host.assets(*path);
  } catch (...) {
    return finish_with_error(request, "the page server failed");
  }
  WebKitURISchemeResponse* answer = make_response(asset);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

#ifdef OVIX_E2E_HOOKS
// Test builds only: the end-to-end service runs with a throw-away certificate for localhost.
void trust_test_certificate(WebKitWebContext* context) {
  const char* pem = std::getenv("OVIX_E2E_TRUST_CERT");
  if (!pem || !*pem) return;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(pem, &error);
  if (cert) {
    webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
    webkit_web_context_allow_tls_certificate_for_host(context, cert, "127.0.0.1");
    g_object_unref(cert);
  } else if (error) {
    log_warning(log_target::lib, ovix::format("test certificate not loaded: {}", error->message));
    g_error_free(error);
  }
}
#endif

}  // namespace

WebKitWebContext* make_web_context(GtkWindows& windows) {
  const auto& host = windows.host();
  const auto base = host.data_dir / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
  // One process keeps every view that shares it, whatever site it shows: the grant of
  // accept_local_addresses_from_process stays with the pages (it belongs to the process).
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "process-swap-on-cross-site-navigation-enabled", FALSE, nullptr));
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  if (!host.page_scheme.empty()) {
    const char* scheme = host.page_scheme.c_str();
    webkit_web_context_register_uri_scheme(context, scheme, on_local_page_request, &windows, nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    // Some WebKitGTK versions need a CORS-enabled scheme for top-level loads.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), &windows);
  // The web processes decide top-frame requests by asking us (see web_process/).
  if (!windows.navigation_socket().empty()) {
    const auto modules = web_process_module_dir();
    std::error_code ec;
    if (!std::filesystem::exists(modules / "libovix_web_process.so", ec)) {
      log_error(log_target::lib, ovix::format("{} holds no web-process module: top-frame navigations are checked only "
                                              "when their answer arrives",
                                              modules.string()));
    }
    webkit_web_context_set_web_extensions_directory(context, modules.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new("(ss)", windows.navigation_socket().c_str(), windows.refused_navigation_url().c_str()));
  }
#ifdef OVIX_E2E_HOOKS
  trust_test_certificate(context);
#endif
  return context;
}

// The engine believes a process may read local files once a document with a local base address
// was loaded through the API into one of its views: a document loaded so into a throw-away view
// that shares the process grants it without any of our views seeing a navigation to a local file.
// The grant is taken when the load is asked for, so the view can go at once. Our web processes run
// without the engine's sandbox and can read the user's files anyway, so this drops only the
// engine's consistency check, not a barrier: loads of local files stay refused by the web process
// (no web origin may show one), by the web-process module and by the windows' navigation rule.
void accept_local_addresses_from_process(WebKitWebView* view) {
  auto* helper = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, nullptr));
  g_object_ref_sink(helper);
  webkit_web_view_load_html(helper, "", "file:///");
  g_object_unref(helper);
}

}  // namespace ovix::platform::gtk
