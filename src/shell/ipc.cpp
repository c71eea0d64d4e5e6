// The page's command calls: messages from the bridge, their origin check, their dispatch to a
// plug-in (through the permission table) or to the app's handler, and the reply.
#include <string>

#include "runtime/runtime.hpp"
#include "shell/app_impl.hpp"
#include "shell/bridge.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

namespace {

std::string string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s;
    g_free(s);
  }
  if (value) g_object_unref(value);
  return text;
}

// The script context the answers are made in. It is the app's own and lives as long as the
// process: holding on to the context a message came with until its answer is ready could make
// that answer's release the last one, and the engine does not survive its shared message context
// (and the virtual machine under it) being torn down from there once it has moved on to a new
// one (a crash in the virtual machine's destructor, seen under load).
JSCContext* answer_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

}  // namespace

gboolean AppImpl::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self) {
  static_cast<AppImpl*>(self)->receive(message, reply);
  return TRUE;
}

void AppImpl::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The reply stays referenced until the answer went back on the main thread; an answer from a
  // task thread is serialised there and posted in order with events.
  JSCContext* js = answer_context();
  webkit_script_message_reply_ref(reply);
  Invoke::Answer answer = [js, reply](bool ok, const Json& value) {
    std::string text = reply_text(ok, value);
    runtime::post_main([js, reply, text = std::move(text)] {
      JSCValue* result = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
    });
  };

  if (!jsc_value_is_object(message)) {
    Invoke(std::string(), Payload::from_json_text("{}"), this, std::move(answer)).reject("malformed command call");
    return;
  }
  std::string cmd = string_property(message, "cmd");
  std::string kind = string_property(message, "kind");
  Payload payload = Payload::from_json_text("{}");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  if (kind == "raw" && args && jsc_value_is_string(args)) {
    // Bytes travel as base64: the message channel turns typed arrays into plain objects.
    char* text = jsc_value_to_string(args);
    gsize size = 0;
    guchar* data = g_base64_decode(text, &size);
    payload = Payload::from_bytes(std::vector<unsigned char>(data, data + size));
    g_free(data);
    g_free(text);
  } else if (args && jsc_value_is_string(args)) {
    char* text = jsc_value_to_string(args);
    payload = Payload::from_json_text(text);
    g_free(text);
  } else if (args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    char* text = jsc_value_to_json(args, 0);
    payload = Payload::from_json_text(text ? text : "{}");
    g_free(text);
  }
  if (args) g_object_unref(args);

  Invoke call(cmd, std::move(payload), this, std::move(answer));
  const char* uri = window_.view_ ? webkit_web_view_get_uri(window_.view_) : nullptr;
  if (!uri || !on_app_origin(uri)) {
    call.reject("Commands are accepted only from the application's own page");
    return;
  }
  dispatch(call);
}

void AppImpl::dispatch(const Invoke& call) {
  const std::string& cmd = call.command();
  try {
    if (auto target = parse_plugin_command(cmd)) {
      if (auto allowed = check_permission(*target); !allowed) return call.reject(allowed.error());
      Plugin* p = plugin(target->plugin);
      if (!p) return call.reject("Command " + cmd + " not found");
      p->handle(target->command, call);
      return;
    }
    if (!impl_->handler || !impl_->handler(call)) call.reject("Command " + cmd + " not found");
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

}  // namespace shell::detail
