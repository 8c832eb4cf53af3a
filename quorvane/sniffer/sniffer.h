// The log-shipping sink: every record of the logger, as one JSON object, queued and sent in batches to the
// stream's table on a ClickHouse server.
#pragma once

#include "quorvane/quorvane.h"
#include "quorvane/sniffer/transport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::sniffer {

// The sink; without a transport (shipping disabled) it passes records on untouched.
class Sink final : public quorvane::Sink {
public:
    explicit Sink(std::shared_ptr<transport> sender) : transport_(std::move(sender)) {}

    // The sink's handler around `next`, or `next` itself when shipping is disabled.
    std::shared_ptr<quorvane::handler> Attach(std::shared_ptr<quorvane::handler> next) override;

    // Stops taking records and sends what is queued, for at most the close limit (5 seconds); the failure
    // "sniffer: dropped N records" when the full queue gave way. A second Close returns at once.
    std::optional<failure> Close() override;

    // The transport, or null when shipping is disabled.
    const std::shared_ptr<transport>& sender() const { return transport_; }

private:
    std::shared_ptr<transport> transport_;
};

// Ships every record, whatever its level, then hands it on to the wrapped handler when that wants it.
class handler final : public quorvane::handler {
public:
    // `kept`: the attributes added so far, flattened; `path`: the open groups joined with ".".
    handler(std::shared_ptr<quorvane::handler> next, std::shared_ptr<transport> sender,
            std::shared_ptr<const std::vector<attr>> kept, std::string path);

    bool enabled(level) const override { return true; }
    std::expected<void, failure> handle(const record& r) override;
    std::shared_ptr<quorvane::handler> withAttrs(std::vector<attr> attrs) override;
    std::shared_ptr<quorvane::handler> withGroup(std::string name) override;

    // The wrapped handler.
    const std::shared_ptr<quorvane::handler>& Unwrap() const { return next_; }

private:
    std::shared_ptr<quorvane::handler> next_;
    std::shared_ptr<transport> transport_;
    std::shared_ptr<const std::vector<attr>> kept_;
    std::string path_;
};

// A sink shipping to settings.endpoint with the stream's writing user, its sender task started. With no
// password, stream or endpoint it writes "sniffer: no password or stream, log shipping disabled" to the
// error writer and ships nothing.
std::shared_ptr<Sink> New(config settings, poster send);

}  // namespace quorvane::sniffer
