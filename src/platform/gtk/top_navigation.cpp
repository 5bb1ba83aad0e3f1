/*
 * Serves navigation questions on a Unix socket in the runtime folder, all on the default main
 * context. Each accepted connection from the same user gets a heap Connection and a socket source.
 * Received bytes go to answer, which splits them into "<page id> <url>" lines and returns "1" or
 * "0" for each. The server holds one reference to each connection's source so that stop can
 * destroy it; destroying a source runs drop_connection, which forgets the source, closes the
 * socket and frees the Connection.
 */
#include "platform/gtk/top_navigation.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/navigation_questions.h"
#include "platform/gtk/single_instance.h"

namespace ovix::platform::gtk {
namespace fs = std::filesystem;

namespace {

struct Connection {
  TopNavigationServer* server;
  GSocket* socket;
  GSource* source = nullptr;
  TopNavigationServer::Pending pending;
};

bool peer_is_us(GSocket* socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED gives the uid of the connecting process; a failed query refuses the peer.
  if (::getsockopt(g_socket_get_fd(socket), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

gboolean on_readable(GSocket* socket, GIOCondition condition, gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  // Returning remove destroys the source, which runs drop_connection.
  if (condition & (G_IO_HUP | G_IO_ERR)) return G_SOURCE_REMOVE;
  char chunk[4096];
  const gssize n = g_socket_receive(socket, chunk, sizeof chunk, nullptr, nullptr);
  // Zero means the peer closed; a negative value means an error.
  if (n <= 0) return G_SOURCE_REMOVE;
  const std::string answers =
      connection->server->answer(connection->pending, std::string_view(chunk, static_cast<std::size_t>(n)));
  // Nothing is sent when the bytes completed no question.
  if (!answers.empty() && g_socket_send(socket, answers.data(), answers.size(), nullptr, nullptr) < 0) {
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void drop_connection(gpointer data) {
  auto* connection = static_cast<Connection*>(data);
  connection->server->forget(connection->source);
  g_socket_close(connection->socket, nullptr);
  g_object_unref(connection->socket);
  delete connection;
}

gboolean on_incoming(GSocket* listener, GIOCondition, gpointer data) {
  GSocket* socket = g_socket_accept(listener, nullptr, nullptr);
  if (!socket) return G_SOURCE_CONTINUE;
  if (!peer_is_us(socket)) {
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
    return G_SOURCE_CONTINUE;
  }
  auto* server = static_cast<TopNavigationServer*>(data);
  auto* connection = new Connection{server, socket};
  GSource* source = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  connection->source = source;
  // drop_connection runs whenever the source is destroyed, whether this callback removed it or
  // stop destroyed it.
  g_source_set_callback(source, G_SOURCE_FUNC(on_readable), connection, drop_connection);
  // The server keeps the creation reference and releases it in forget.
  server->keep(source);
  g_source_attach(source, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

TopNavigationServer::~TopNavigationServer() { stop(); }

bool TopNavigationServer::allows(const std::string& line) {
  // For "42 about:blank", decide_ gets 42 and "about:blank". A missing space, an id that stoull
  // rejects, or an exception from decide_ all refuse.
  const auto space = line.find(' ');
  if (space == std::string::npos) return false;
  try {
    return decide_(std::stoull(line.substr(0, space)), line.substr(space + 1));
  } catch (...) {
    return false;
  }
}

std::string TopNavigationServer::answer(Pending& pending, std::string_view received) {
  std::string answers;
  while (!received.empty()) {
    const auto nl = received.find('\n');
    // When there is no newline, substr takes all of the rest. Once a line is over long, nothing
    // more of it is kept.
    if (!pending.over_long) pending.line.append(received.substr(0, nl));
    if (pending.line.size() > kMaxQuestionLine) {
      pending.line.clear();
      pending.over_long = true;
    }
    // A question with no newline yet stays in pending until more bytes arrive.
    if (nl == std::string_view::npos) break;
    received.remove_prefix(nl + 1);
    // "7 a\n8 b\n" gives "1\n0\n" when only the first is allowed; an over-long line gets "0"
    // without being asked.
    answers += !pending.over_long && allows(pending.line) ? "1\n" : "0\n";
    pending = {};
  }
  return answers;
}

Result<fs::path> TopNavigationServer::start(const std::string& name) {
  auto folder = SingleInstance::runtime_folder();
  if (!folder) return fail(folder.error());
  // The process id in the name gives each running instance its own socket.
  path_ = *folder / ovix::format("{}-pages-{}.sock", name, ::getpid());
  ::unlink(path_.c_str());
  GError* error = nullptr;
  GSocket* listener = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error);
  GSocketAddress* address = listener ? g_unix_socket_address_new(path_.c_str()) : nullptr;
  const bool listening = listener && g_socket_bind(listener, address, FALSE, &error) &&
                         g_socket_listen(listener, &error);
  if (address) g_object_unref(address);
  if (!listening) {
    const std::string text = error ? error->message : "no socket";
    if (error) g_error_free(error);
    if (listener) g_object_unref(listener);
    return fail(ovix::format("cannot listen on {}: {}", path_.string(), text));
  }
  listener_ = listener;
  GSource* source = g_socket_create_source(listener, G_IO_IN, nullptr);
  g_source_set_callback(source, G_SOURCE_FUNC(on_incoming), this, nullptr);
  // After attach the context holds the source, so the local reference is dropped and stop removes
  // it by id.
  source_ = g_source_attach(source, nullptr);
  g_source_unref(source);
  return path_;
}

void TopNavigationServer::keep(void* source) { connections_.insert(source); }

void TopNavigationServer::forget(void* source) {
  if (connections_.erase(source)) g_source_unref(static_cast<GSource*>(source));
}

void TopNavigationServer::stop() {
  // Destroying a connection's source drops the connection, which forgets it.
  const auto connections = connections_;
  for (void* source : connections) g_source_destroy(static_cast<GSource*>(source));
  if (source_) g_source_remove(source_);
  source_ = 0;
  if (listener_) {
    g_socket_close(static_cast<GSocket*>(listener_), nullptr);
    g_object_unref(static_cast<GSocket*>(listener_));
    listener_ = nullptr;
    ::unlink(path_.c_str());
  }
}

fs::path web_process_module_dir() {
  std::error_code ec;
  // Gives an empty path when the executable's link cannot be read.
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path() / "web-process";
}

}  // namespace ovix::platform::gtk
