// Loaded by the engine's web processes (never by the program itself). It decides the top frame's
// navigations before any request is sent, which the program cannot do on its own: the engine's
// navigation action does not say whether it is for the top frame or a sub-frame, and only the
// request about to be sent carries that ("Sec-Fetch-Dest: document" for the top frame, "iframe"
// for a sub-frame).
//
// Every request of every frame, redirects included, is first held to the schemes a frame of ours
// may request at all (platform/frame_requests.h). For every top-frame http(s) request it then asks
// the program over a Unix
// socket whose path the program hands over at start-up: one line "<page id> <url>", one answer
// line "1" (load) or "0" (refuse). A refused request is turned into a request for a host of the
// program's own scheme that serves nothing, so the load fails and the page in the window stays
// as it was. No answer within the time limit, or no program to ask, refuses.
//
// Every page of every window that this process draws asks over the one connection, so nothing a
// single page does may end it for the others: an address longer than a question may be is
// refused here without asking, and a connection found broken, or left with an answer nobody
// waits for, is made again at once.
#include <webkit2/webkit-web-extension.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/frame_requests.h"
#include "platform/gtk/navigation_questions.h"

namespace {

constexpr int kAnswerTimeoutMs = 5000;

std::string g_socket_path;
int g_socket = -1;
std::string g_refused_url;
std::string g_own_scheme;  // the scheme of g_refused_url: the program's own pages

void disconnect() {
  if (g_socket >= 0) ::close(g_socket);
  g_socket = -1;
}

bool connect_to_program() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (g_socket_path.empty() || g_socket_path.size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, g_socket_path.c_str());
  g_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (g_socket < 0) return false;
  if (::connect(g_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    disconnect();
    return false;
  }
  return true;
}

// The connection again, after it failed a question: the next question must not wait for a new
// web process, nor read the late answer to this one.
void reconnect() {
  disconnect();
  connect_to_program();
}

// Whether the connection can carry a question: between questions it has nothing to read, neither
// bytes nor the program's end of it.
bool connection_is_quiet() {
  pollfd p{g_socket, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

bool send_all(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::send(g_socket, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The answer line, or an empty text on a time-out or a closed socket.
std::string read_answer() {
  std::string line;
  char c = 0;
  while (line.size() < 16) {
    pollfd p{g_socket, POLLIN, 0};
    const int ready = ::poll(&p, 1, kAnswerTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    const auto n = ::recv(g_socket, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

bool program_allows(guint64 page_id, const char* uri) {
  if (std::strlen(uri) > ovix::platform::gtk::kMaxAskedAddress) return false;
  if (g_socket >= 0 && !connection_is_quiet()) disconnect();
  if (g_socket < 0 && !connect_to_program()) return false;
  // A URL holds no white space or line break once the engine has parsed it.
  if (!send_all(std::to_string(page_id) + " " + uri + "\n")) {
    reconnect();
    return false;
  }
  const std::string answer = read_answer();
  if (answer.empty()) reconnect();
  return answer == "1";
}

bool is_top_frame_document(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination && std::strcmp(destination, "document") == 0;
}

bool is_http(const char* uri) {
  return g_ascii_strncasecmp(uri, "http:", 5) == 0 || g_ascii_strncasecmp(uri, "https:", 6) == 0;
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;
  if (!ovix::platform::frame_may_request(uri, g_own_scheme)) {
    webkit_uri_request_set_uri(request, g_refused_url.c_str());
    return FALSE;
  }
  if (!is_http(uri) || !is_top_frame_document(request)) return FALSE;
  if (program_allows(webkit_web_page_get_id(page), uri)) return FALSE;
  webkit_uri_request_set_uri(request, g_refused_url.c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  const gchar* path = nullptr;
  const gchar* refused = nullptr;
  auto* variant = const_cast<GVariant*>(data);
  if (variant && g_variant_is_of_type(variant, G_VARIANT_TYPE("(ss)")))
    g_variant_get(variant, "(&s&s)", &path, &refused);
  g_refused_url = refused ? refused : "about:blank";
  g_own_scheme = g_refused_url.substr(0, g_refused_url.find(':'));
  g_socket_path = path ? path : "";
  if (!connect_to_program()) g_printerr("ovix web process: cannot reach the program to decide navigations\n");
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
