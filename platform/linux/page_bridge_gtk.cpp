// The GTK shell's page bridge. The page half, web/shared/bridge.js, is
// injected into each page before its own scripts as window.__wendo. A call
// arrives as a script message with reply, { command, args }, from the app
// origin only; it goes to the one command table with the calling window's
// label, and the table's answer settles the page's promise exactly once: a
// value resolves it, anything else rejects it with its text. Events go to a
// page as a call of window.__wendo.emit with JSON literals, never spliced code.

#include "platform/linux/shell_data_gtk.h"

#include <cstdio>

#include "platform/translate.h"
#include "web/assets.h"

namespace wendo::gtk_shell {
namespace {

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const CommandReply& answer) {
    if (answer.kind == CommandReply::Kind::Value) {
        JSCValue* result = jsc_value_new_from_json(context, answer.text.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
    } else {
        webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
    }
}

// Holds the page's reply until the table answers, at once or later.
Answer answer_for(WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    return Answer([reply, context](CommandReply answer) {
        send_reply(reply, context, answer);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    });
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer view) {
    if (!on_app_origin(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)))) {
        webkit_script_message_reply_return_error_message(reply, "refused: not a Wendo page");
        return TRUE;
    }
    // A page's first call means its script runs and listens: held requests
    // (the overlay's fire event) go out before the call is answered.
    WindowSlot* caller = slot_of_view(WEBKIT_WEB_VIEW(view));
    if (caller) mark_ready(*caller);
    JSCValue* command = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "command") : nullptr;
    JSCValue* args = jsc_value_is_object(value) ? jsc_value_object_get_property(value, "args") : nullptr;
    ShellData* data = shell_data();
    if (!command || !jsc_value_is_string(command)) {
        webkit_script_message_reply_return_error_message(reply, "malformed call");
    } else if (!data || !data->commands || !data->state) {
        webkit_script_message_reply_return_error_message(reply, tr("Wendo is still starting.").c_str());
    } else {
        char* name = jsc_value_to_string(command);
        char* args_json = args && !jsc_value_is_undefined(args) && !jsc_value_is_null(args)
                              ? jsc_value_to_json(args, 0)
                              : nullptr;
        run_command(*data->commands, *data->state, name, args_json ? args_json : "",
                    Caller{caller ? caller->label : ""}, answer_for(reply, jsc_value_get_context(value)));
        g_free(args_json);
        g_free(name);
    }
    if (command) g_object_unref(command);
    if (args) g_object_unref(args);
    return TRUE;
}

const char* bridge_script() {
    static const std::string script = [] {
        auto asset = find_asset("/shared/bridge.js");
        if (!asset) std::fputs("wendo: the page bridge is missing from this build\n", stderr);
        return asset ? std::string(asset->bytes) : std::string();
    }();
    return script.c_str();
}

}  // namespace

WebKitUserContentManager* bridge_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_script(
        content, webkit_user_script_new(bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "wendo", nullptr);
    return content;
}

void connect_bridge(WebKitUserContentManager* content, WebKitWebView* view) {
    g_signal_connect(content, "script-message-with-reply-received::wendo", G_CALLBACK(on_script_message), view);
}

std::string event_script(std::string_view event, std::string_view payload) {
    std::string event_json = "\"";
    for (char c : event) {
        if (c == '"' || c == '\\') event_json += '\\';
        event_json += c;
    }
    event_json += "\"";
    return "window.__wendo && window.__wendo.emit(" + event_json + ", " + std::string(payload) + ");";
}

}  // namespace wendo::gtk_shell
