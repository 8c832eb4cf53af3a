/*
 * Connects the web page to the App. install injects a script defining a frozen global object whose
 * methods post JSON messages to a named handler. receive parses each message: it answers the
 * clipboard shell function at once and runs bound methods on a worker pool. A worker's result
 * returns to the window's main loop through an idle source, and there settle answers the reply the
 * page is awaiting. The state is shared so that queued work keeps it alive; close marks it closed,
 * disconnects the handler and refuses every reply still waiting.
 */
#include "shell/bridge.h"

#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <webkit2/webkit2.h>

#include "app/app.h"
#include "json/binding.h"
#include "shell/desktop.h"
#include "shell/worker_pool.h"

namespace tallowmere {

namespace {

// Bound methods run on up to this many worker threads at once.
constexpr size_t workerThreads = 8;
constexpr int mostArguments = 64;
constexpr std::string_view messageShape =
    "a call is an object with a method name and a list of JSON texts as its arguments";

// Owns one reference of a GObject.
struct unref {
    // Deleter that releases the one reference a valuePtr owns.
    void operator()(gpointer object) const { g_object_unref(object); }
};
using valuePtr = std::unique_ptr<JSCValue, unref>;

valuePtr property(JSCValue* object, const char* name) {
    return valuePtr(jsc_value_object_get_property(object, name));
}

// The UTF-8 bytes of a text, as JSC hands them over; copies share them.
struct argumentBytes {
    GBytes* bytes = nullptr;
    explicit argumentBytes(GBytes* owned) : bytes(owned) {}
    // Moving leaves the source empty, so only one of the two releases the bytes.
    argumentBytes(argumentBytes&& other) noexcept : bytes(std::exchange(other.bytes, nullptr)) {}
    // A copy takes its own reference, so both can outlive each other.
    argumentBytes(const argumentBytes& other) : bytes(g_bytes_ref(other.bytes)) {}
    argumentBytes& operator=(const argumentBytes&) = delete;
    ~argumentBytes() {
        if (bytes) g_bytes_unref(bytes);
    }
    std::string_view text() const {
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // Null data reads as an empty text.
        return {data ? data : "", size};
    }
};

// A call as the page sent it: a bound method's name (or a shell function's) and its JSON arguments.
struct callMessage {
    std::string name;
    bool shell = false;
    std::vector<argumentBytes> args;
};

expected<std::string> readName(JSCValue* message, bool& shell) {
    valuePtr method = property(message, "method");
    valuePtr function = property(message, "shell");
    // A string "shell" property takes precedence over "method"; shell is set even when the name
    // then fails.
    shell = function && jsc_value_is_string(function.get());
    JSCValue* name = shell ? function.get() : method.get();
    if (!name || !jsc_value_is_string(name)) return fail(std::string(messageShape));
    gchar* text = jsc_value_to_string(name);
    std::string named(text ? text : "");
    g_free(text);
    return named;
}

expected<callMessage> readMessage(JSCValue* message) {
    // JavaScript arrays are objects too, so they are ruled out explicitly.
    if (!jsc_value_is_object(message) || jsc_value_is_array(message)) return fail(std::string(messageShape));
    callMessage call;
    auto name = readName(message, call.shell);
    if (!name) return std::unexpected(name.error());
    call.name = std::move(*name);
    valuePtr args = property(message, "args");
    if (!args || !jsc_value_is_array(args.get())) return fail(std::string(messageShape));
    int count = jsc_value_to_int32(property(args.get(), "length").get());
    // More than 64 arguments fails before any of them is read.
    if (count > mostArguments) {
        return fail(fmt::format("{} was called with {} arguments; a call has at most {}", call.name, count,
                                mostArguments));
    }
    size_t total = 0;
    for (int index = 0; index < count; ++index) {
        valuePtr arg(jsc_value_object_get_property_at_index(args.get(), index));
        if (!arg || !jsc_value_is_string(arg.get())) {
            return fail(fmt::format("{}: argument {} is not a JSON text", call.name, index + 1));
        }
        call.args.emplace_back(jsc_value_to_string_as_bytes(arg.get()));
        // The running total is checked after each argument, so an oversized call fails as soon as
        // it passes largestCall; shifting by 20 turns its bytes into MiB for the message.
        total += call.args.back().text().size();
        if (total > largestCall) {
            return fail(fmt::format("{}: the arguments are larger than the {} MiB a call may carry", call.name,
                                    largestCall >> 20));
        }
    }
    return call;
}

// Runs a bound method; a method that throws fails instead of ending the program.
expected<std::string> runGuarded(const boundMethod& method, App& app, const std::vector<argumentBytes>& args) {
    // The views point into args' bytes and stay valid as long as args is held.
    std::vector<std::string_view> texts;
    texts.reserve(args.size());
    for (const argumentBytes& arg : args) texts.push_back(arg.text());
    try {
        return method.run(app, texts);
    } catch (const std::exception& thrown) {
        return fail(fmt::format("{} failed: {}", method.name, thrown.what()));
    } catch (...) {
        return fail(fmt::format("{} failed", method.name));
    }
}

// The script that defines the page's global object before any of the page's own scripts run.
std::string pageScript(const std::vector<std::string_view>& methods) {
    std::string names;
    // ["a", "b"] becomes "a","b", the body of a JavaScript array literal.
    for (std::string_view name : methods) names += fmt::format("{}\"{}\"", names.empty() ? "" : ",", name);
    // {0} names both the message handler and the global; doubled braces are literal for fmt.
    // Arguments go out as JSON texts, with undefined sent as "null", and bound replies are
    // JSON-parsed; setClipboardText resolves to the raw boolean. Freezing and defineProperty keep
    // the page from replacing the bridge.
    return fmt::format(R"js((() => {{
  const port = window.webkit.messageHandlers.{0};
  const reason = (failure) => (failure instanceof Error ? failure.message : String(failure));
  const send = (message) => port.postMessage(message).catch((failure) => {{ throw reason(failure); }});
  const encode = (name, args) => {{
    try {{
      return args.map((value) => JSON.stringify(value) ?? "null");
    }} catch (failure) {{
      throw name + ": " + reason(failure);
    }}
  }};
  const app = {{}};
  for (const method of [{1}]) {{
    app[method] = async (...args) => JSON.parse(await send({{ method, args: encode(method, args) }}));
  }}
  const shell = {{
    setClipboardText: async (text) => send({{ shell: "setClipboardText", args: encode("setClipboardText", [text]) }}),
  }};
  const bridge = Object.freeze({{ app: Object.freeze(app), shell: Object.freeze(shell) }});
  Object.defineProperty(window, "{0}", {{ value: bridge }});
}})();
)js",
                       bridgeName, names);
}

}  // namespace

// A reply the page waits for, with the JavaScript context its message came in: answers are made in that
// context, which WebKit carries back to the page (a value of another context can break the carrying).
struct pendingReply {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
};

// Shared so that worker tasks and idle callbacks can hold it through shared_from_this.
struct bridge::state : std::enable_shared_from_this<state> {
    state(App& app, tokenPtr shell, std::vector<boundMethod> extra)
        : app(app), shell(std::move(shell)), extra(std::move(extra)), pool(workerThreads) {}

    App& app;
    tokenPtr shell;
    std::vector<boundMethod> extra;
    workerPool pool;
    // Kept with its own reference so close can disconnect the handler.
    WebKitUserContentManager* content = nullptr;
    gulong handler = 0;
    // Replies the page waits for, by call number; touched on the window's thread only.
    std::unordered_map<std::uint64_t, pendingReply> waiting;
    // Call numbers start at 1 and only grow, so an id is never reused.
    std::uint64_t nextCall = 1;
    bool closed = false;

    const boundMethod* find(std::string_view name) const {
        // Bound methods are searched first, so an extra with the same name is never reached.
        if (const boundMethod* method = findBound(name)) return method;
        for (const boundMethod& method : extra) {
            if (method.name == name) return &method;
        }
        return nullptr;
    }

    void receive(JSCValue* message, WebKitScriptMessageReply* reply);
    void answerShell(const callMessage& call, JSCContext* context, WebKitScriptMessageReply* reply);
    void start(const boundMethod& method, callMessage call, JSCContext* context, WebKitScriptMessageReply* reply);
    void settle(std::uint64_t id, expected<std::string> answer);
};

namespace {

void refuse(WebKitScriptMessageReply* reply, const std::string& text) {
    // The page's promise rejects with this text.
    webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// One answer on its way to the window's thread.
struct completion {
    // Keeps the state alive until the idle source has run or been destroyed.
    std::shared_ptr<bridge::state> owner;
    std::uint64_t id;
    expected<std::string> answer;
};

}  // namespace

void bridge::state::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto call = readMessage(message);
    if (!call) return refuse(reply, call.error().text());
    // The reply must be made in the message's own context, so it is kept with the call.
    JSCContext* context = jsc_value_get_context(message);
    if (call->shell) return answerShell(*call, context, reply);
    const boundMethod* method = find(call->name);
    // The error text for an unknown name comes from callBound for that name.
    if (!method) return refuse(reply, callBound(app, call->name, {}).error().text());
    start(*method, std::move(*call), context, reply);
}

// Runs synchronously on the window's thread; the single argument is a JSON text that must decode
// to a string, and the page receives a boolean from putOnClipboard.
void bridge::state::answerShell(const callMessage& call, JSCContext* context, WebKitScriptMessageReply* reply) {
    if (call.name != "setClipboardText") {
        return refuse(reply, fmt::format("no shell function {}; the shell offers setClipboardText",
                                         tallowmere::quoted(call.name)));
    }
    if (call.args.size() != 1) {
        return refuse(reply, fmt::format("setClipboardText takes 1 argument (text), not {}", call.args.size()));
    }
    auto text = json::fromJson<std::string>(call.args.front().text());
    if (!text) return refuse(reply, "setClipboardText: argument 1 (text): " + text.error().text());
    bool taken = putOnClipboard(std::move(*text));
    valuePtr answer(jsc_value_new_boolean(context, taken));
    webkit_script_message_reply_return_value(reply, answer.get());
}

void bridge::state::start(const boundMethod& method, callMessage call, JSCContext* context,
                          WebKitScriptMessageReply* reply) {
    std::uint64_t id = nextCall++;
    // The reply and context are referenced before the handler returns, so they stay alive until
    // settle or close releases them.
    waiting.emplace(id, pendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))});
    // method points either into the bound table or into extra, which the captured owner keeps
    // alive.
    pool.post([owner = shared_from_this(), id, &method, args = std::move(call.args)] {
        // Allocated on the heap; the source's destroy function deletes it whether or not the
        // callback ran.
        auto* done = new completion{owner, id, runGuarded(method, owner->app, args)};
        // An idle source waits for the window's loop, so the answer is always settled on its thread.
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* finished = static_cast<completion*>(data);
                finished->owner->settle(finished->id, std::move(finished->answer));
                return G_SOURCE_REMOVE;
            },
            done, [](gpointer data) { delete static_cast<completion*>(data); });
        // Attaching to the default context from a worker hands the callback to the window's loop.
        g_source_attach(source, g_main_context_default());
        // The context holds its own reference to the source once it is attached.
        g_source_unref(source);
    });
}

void bridge::state::settle(std::uint64_t id, expected<std::string> answer) {
    // After close every waiting reply has already been refused and released, so a late answer is
    // dropped.
    if (closed) return;
    auto found = waiting.find(id);
    if (found == waiting.end()) return;
    // The pair is copied out before the entry is erased.
    auto [reply, context] = found->second;
    waiting.erase(found);
    if (answer) {
        // The answer's bytes move into the GBytes; JSC's own text is the only copy made here.
        auto* text = new std::string(std::move(*answer));
        GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                                   [](gpointer owned) { delete static_cast<std::string*>(owned); },
                                                   text);
        valuePtr value(jsc_value_new_string_from_bytes(context, bytes));
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply, value.get());
    } else {
        refuse(reply, answer.error().text());
    }
    // Releases the references taken in start.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
}

bridge::bridge(App& app, tokenPtr shell, std::vector<boundMethod> extra)
    : state_(std::make_shared<state>(app, std::move(shell), std::move(extra))) {}

// Closing on destruction ensures the signal handler's raw state pointer is disconnected before the
// bridge goes away.
bridge::~bridge() { close(); }

// Bound methods are listed before extras, the same order find searches them.
void bridge::install(WebKitUserContentManager* content, const char* origin) {
    std::vector<std::string_view> names;
    for (const boundMethod& method : boundMethods()) names.push_back(method.name);
    for (const boundMethod& method : state_->extra) names.push_back(method.name);
    std::string script = pageScript(names);
    std::string pattern = std::string(origin) + "*";
    const char* allowed[] = {pattern.c_str(), nullptr};
    // The script goes into the top frame only, before the page's own scripts, and only on URLs
    // that start with origin.
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, user);
    webkit_user_script_unref(user);
    // The handler is registered with reply support; the signal detail is the handler's name.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, bridgeName, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + bridgeName;
    state_->content = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content));
    state_->handler = g_signal_connect(
        content, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
            auto* self = static_cast<state*>(data);
            if (!self->closed) self->receive(message, reply);
            // TRUE tells WebKit the reply is being handled, which may finish later.
            return gboolean(TRUE);
        }),
        state_.get());
}

void bridge::close() {
    state& self = *state_;
    // Calling close a second time does nothing.
    if (self.closed) return;
    self.closed = true;
    if (self.content) {
        // The handler is disconnected first, so no new calls arrive while the pool stops and
        // waiting replies are refused.
        g_signal_handler_disconnect(self.content, self.handler);
        webkit_user_content_manager_unregister_script_message_handler(self.content, bridgeName);
        g_object_unref(self.content);
        self.content = nullptr;
    }
    self.pool.stop();
    for (auto& [id, pending] : self.waiting) {
        refuse(pending.reply, "the window closed");
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }
    self.waiting.clear();
}

}  // namespace tallowmere
