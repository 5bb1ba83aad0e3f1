#include "platform/gtk/page_channel.h"

#include "base/format.h"
#include "base/log.h"
#include "platform/gtk/loop.h"
#include "platform/gtk/page_scripts.h"
#include "platform/gtk/window_entry.h"
#include "platform/gtk/windows.h"
#include "platform/events.h"
#include "platform/page_message.h"

namespace ovix::platform::gtk {

namespace {

void answer_bool(WebKitScriptMessageReply* reply, JSCContext* js, bool value) {
  JSCValue* v = jsc_value_new_boolean(js, value);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

void answer(WebKitScriptMessageReply* reply, JSCContext* js, const CommandReply& command_reply) {
  const auto encoded = page_message::encode_reply(command_reply);
  if (encoded.is_error) {
    webkit_script_message_reply_return_error_message(reply, encoded.text.c_str());
    return;
  }
  JSCValue* value = jsc_value_new_string(js, encoded.text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void send_to_page(WindowEntry& entry, const std::string& event, const std::string& payload_json) {
  // Asked at the moment of delivery, for the document the window shows now.
  const std::string origin = current_origin(entry);
  if (!page_may_hear(entry.owner->host().may_listen, entry.label, origin)) return;
  // The engine settles a reply's promise at once but may run what waits on it (the page's own
  // handling of the reply) only when the next script it runs ends: were that the event's, the
  // page would hear the event first. An empty script first lets the page finish with the reply.
  if (entry.reply_since_script) {
    entry.reply_since_script = false;
    webkit_web_view_evaluate_javascript(entry.view, "void 0", -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }
  const std::string script = page_message::event_script(event, payload_json, origin);
  webkit_web_view_evaluate_javascript(entry.view, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld,
                                      nullptr, nullptr, nullptr, nullptr);
}

void flush_events(WindowEntry& entry) {
  while (entry.bridge_ready && !entry.queued.empty()) {
    auto [event, payload] = std::move(entry.queued.front());
    entry.queued.pop_front();
    send_to_page(entry, event, payload);
  }
}

// The reply end of one command: answered on the main thread, in the message's own JS context,
// which must outlive a late answer; a window gone by then just drops its call record.
Responder make_responder(WindowEntry& entry, const page_message::Command& command, WebKitScriptMessageReply* reply,
                         JSCContext* js) {
  JSCContext* context = JSC_CONTEXT(g_object_ref(js));
  webkit_script_message_reply_ref(reply);
  entry.in_flight.insert(command.id);
  std::weak_ptr<bool> alive = entry.alive;
  GtkLoop* loop = &entry.owner->gtk_loop();
  WindowEntry* target = &entry;
  const auto id = command.id;
  auto deliver = [loop, reply, context, alive, target, id](CommandReply command_reply) {
    auto send = [reply, context, alive, target, id, command_reply = std::move(command_reply)] {
      if (auto live = alive.lock(); live && *live) {
        target->in_flight.erase(id);
        target->reply_since_script = true;
      }
      answer(reply, context, command_reply);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (loop->is_main_thread()) {
      send();
    } else {
      (void)loop->post(std::move(send));  // after shutdown the page is gone anyway
    }
  };
  return Responder(command.name, std::move(deliver));
}

void run_command(WindowEntry& entry, page_message::Command command, WebKitScriptMessageReply* reply, JSCContext* js) {
  Responder responder = make_responder(entry, command, reply, js);
  const auto& sink = entry.owner->host().commands;
  if (!sink) {
    responder.reject("no command handler installed");
    return;
  }
  // Who is asking comes from our own registry and from the engine, never from the message.
  CommandRequest request{command.name, std::move(command.payload),
                         CommandCaller{entry.label, entry.label, current_origin(entry)}};
  try {
    sink(std::move(request), responder);
  } catch (const std::exception& e) {
    responder.reject(ovix::format("command {} failed: {}", command.name, e.what()));
  } catch (...) {
    responder.reject(ovix::format("command {} failed", command.name));
  }
}

void on_message(WindowEntry& entry, const std::string& text, WebKitScriptMessageReply* reply, JSCContext* js) {
  auto decoded = page_message::decode(text);
  if (!decoded) {
    webkit_script_message_reply_return_error_message(reply, decoded.error().c_str());
    return;
  }
  auto& message = *decoded;
  if (std::holds_alternative<page_message::Ready>(message)) {
    entry.bridge_ready = true;
    answer_bool(reply, js, true);
    flush_events(entry);
  } else if (auto* probe = std::get_if<page_message::Probe>(&message)) {
    answer_bool(reply, js, entry.in_flight.count(probe->id) > 0);
  } else if (std::holds_alternative<page_message::Drag>(message)) {
    answer_bool(reply, js, true);
    // The program decides whether this page may move its window.
    WindowEvent drag{WindowEventKind::DragRequested};
    drag.origin = current_origin(entry);
    entry.owner->dispatch(entry.label, drag);
  } else {
    run_command(entry, std::move(std::get<page_message::Command>(message)), reply, js);
  }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& entry = *static_cast<WindowEntry*>(data);
  char* text = jsc_value_to_json(value, 0);
  const std::string message = text ? text : "null";
  g_free(text);
  on_message(entry, message, reply, jsc_value_get_context(value));
  return TRUE;
}

}  // namespace

void connect_page_channel(WindowEntry& entry) {
  webkit_user_content_manager_register_script_message_handler_with_reply(entry.ucm, kBridgeHandler, kBridgeWorld);
  g_signal_connect(entry.ucm, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_script_message), &entry);
}

void disconnect_page_channel(WindowEntry& entry) {
  g_signal_handlers_disconnect_by_data(entry.ucm, &entry);
  webkit_user_content_manager_unregister_script_message_handler_in_world(entry.ucm, kBridgeHandler, kBridgeWorld);
}

void queue_event(WindowEntry& entry, const std::string& event, const std::string& payload_json) {
  if (entry.bridge_ready && entry.queued.empty()) {
    send_to_page(entry, event, payload_json);
    return;
  }
  hold_event(entry.queued, {event, payload_json});
}

}  // namespace ovix::platform::gtk
