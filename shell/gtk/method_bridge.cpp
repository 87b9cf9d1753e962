// The method bridge: the page's calls arrive through the script message
// handler "orvina" as JSON text (shell/bridge_message.h), each runs on the
// calls pool (or in order on the reports queue) and its answer, or its error,
// settles the page's promise on the main thread. A large answer is kept for
// the page to fetch (shell/answer_store.h) and the reply carries its address.
#include <memory>
#include <string>

#include "common/base/text.h"
#include "shell/bridge_message.h"
#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

gboolean handleScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "bridge messages must be JSON text");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto message = decodeBridgeMessage(text ? std::string_view(text) : std::string_view());
    g_free(text);
    if (!message.ok()) {
        webkit_script_message_reply_return_error_message(reply, message.error().message.c_str());
        return TRUE;
    }
    auto method = shell.methods.find(message.value().method);
    if (method == shell.methods.end()) {
        // Error texts go to the web view, which takes UTF-8 only.
        std::string error = validUtf8("no bound method named " + message.value().method);
        webkit_script_message_reply_return_error_message(reply, error.c_str());
        return TRUE;
    }

    JSCContext* jsContext = jsc_value_get_context(value);
    g_object_ref(jsContext);
    webkit_script_message_reply_ref(reply);
    const BoundMethod* bound = method->second;
    AnswerStore* store = &shell.answers;
    auto answer = [reply, jsContext, store](bool ok, std::shared_ptr<std::string> text) {
        if (ok) {
            // "@" never begins JSON text: it marks the address of a large answer.
            // Built by appending: GCC 12 warns (-Wrestrict) on "@" + string here.
            std::string small;
            if (text->size() > largeAnswerBytes) {
                small = "@";
                small += store->keep(text);
            } else {
                small = *text;
            }
            JSCValue* value = jsc_value_new_string(jsContext, small.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, validUtf8(*text).c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(jsContext);
    };
    auto call = [bound, arguments = std::move(message.value().arguments), answer] {
        bool ok = false;
        auto text = std::make_shared<std::string>();
        try {
            Result<std::string> result = bound->invoke(arguments);
            ok = result.ok();
            *text = ok ? std::move(result.value()) : result.error().message;
        } catch (const std::exception& error) {
            ok = false;
            *text = bound->name + ": " + error.what();
        }
        onMainThread([answer, ok, text] { answer(ok, text); });
    };
    auto queued = bound->inOrder ? shell.reports.submit(std::move(call)) : shell.calls.submit(std::move(call));
    if (!queued.ok()) answer(false, std::make_shared<std::string>(bound->name + ": " + queued.error().message));
    return TRUE;
}

}  // namespace

void connectMethodBridge(RunningShell& shell, WebKitUserContentManager* content) {
    for (const auto& method : shell.options.methods) shell.methods[method.name] = &method;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvina", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::orvina", G_CALLBACK(handleScriptMessage), &shell);
}

}  // namespace orvina::shell
