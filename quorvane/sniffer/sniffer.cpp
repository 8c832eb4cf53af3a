/*
 * Hooks the shipping transport into the logger's handler chain. Sink::Attach wraps the next
 * handler in a handler that turns each record into JSON, queues it on the shared transport and
 * then passes the record on. withAttrs and withGroup build new handlers that share the transport
 * but carry their own kept attributes and group path. New builds a transport and starts its
 * sender, or returns a disabled Sink when a setting is missing.
 */
#include "quorvane/sniffer/sniffer.h"

#include "quorvane/sniffer/record_json.h"

#include <fmt/format.h>

namespace quorvane::sniffer {

std::shared_ptr<quorvane::handler> Sink::Attach(std::shared_ptr<quorvane::handler> next) {
    // Disabled shipping adds no layer: the chain is returned unchanged.
    if (!transport_) return next;
    return std::make_shared<handler>(std::move(next), transport_, std::make_shared<const std::vector<attr>>(),
                                     std::string());
}

std::optional<failure> Sink::Close() {
    if (!transport_) return std::nullopt;
    // The final drain is bounded by closeLimit from now. The dropped count covers only records
    // pushed out of a full queue, not chunks lost to failed posts.
    transport_->shutdown(transport_->now() + transport_->settings().closeLimit);
    uint64_t dropped = transport_->droppedCount();
    if (dropped == 0) return std::nullopt;
    return failure{fmt::format("sniffer: dropped {} records", dropped)};
}

handler::handler(std::shared_ptr<quorvane::handler> next, std::shared_ptr<transport> sender,
                 std::shared_ptr<const std::vector<attr>> kept, std::string path)
    : next_(std::move(next)), transport_(std::move(sender)), kept_(std::move(kept)), path_(std::move(path)) {}

std::expected<void, failure> handler::handle(const record& r) {
    std::string json;
    json.reserve(512);
    recordToJSON(json, r, *kept_, path_);
    transport_->log(std::move(json));
    // Every record is shipped whatever its level; the wrapped handler sees only the levels it
    // enables.
    if (next_->enabled(r.lvl)) return next_->handle(r);
    return {};
}

std::shared_ptr<quorvane::handler> handler::withAttrs(std::vector<attr> attrs) {
    // Copies the kept list so that handlers derived earlier keep theirs unchanged. The new
    // attributes are flattened under the current path and appended after the old ones.
    auto kept = std::make_shared<std::vector<attr>>(*kept_);
    std::vector<attr> added = flattened(path_, attrs);
    kept->insert(kept->end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return std::make_shared<handler>(next_->withAttrs(std::move(attrs)), transport_, std::move(kept), path_);
}

std::shared_ptr<quorvane::handler> handler::withGroup(std::string name) {
    // An empty name opens no group, so a new handler with the same next handler, kept list and
    // path is returned.
    if (name.empty()) return std::make_shared<handler>(next_, transport_, kept_, path_);
    std::string path = fullKey(path_, name);
    return std::make_shared<handler>(next_->withGroup(std::move(name)), transport_, kept_, std::move(path));
}

std::shared_ptr<Sink> New(config settings, poster send) {
    if (settings.password.empty() || settings.stream.empty() || settings.endpoint.empty()) {
        // With no error writer given, the message goes to descriptor 2.
        std::shared_ptr<writer> errors = settings.errors ? settings.errors : std::make_shared<fdWriter>(2);
        (void)errors->write("sniffer: no password or stream, log shipping disabled\n");
        return std::make_shared<Sink>(nullptr);
    }
    auto sender = std::make_shared<transport>(std::move(settings), std::move(send));
    sender->start();
    return std::make_shared<Sink>(std::move(sender));
}

}  // namespace quorvane::sniffer
