#include "quorvane/handler.h"

#include "quorvane/dump.h"

#include <unistd.h>

#include <cerrno>

namespace quorvane {

consoleHandler::consoleHandler(textFormatter formatter, std::shared_ptr<writer> raw)
    : formatter_(std::move(formatter)), raw_(std::move(raw)) {}

std::expected<void, failure> consoleHandler::handle(const record& r) {
    std::expected<void, failure> written =
        r.lvl == level::dump ? handleDump(r) : formatter_.write(formatter_.format(r));
    if (!written) reportWriteFailure(written.error());
    return written;
}

std::expected<void, failure> consoleHandler::handleDump(const record& r) {
    dumpSplit split = splitDumpAttrs(r.attrs);
    std::string line = formatter_.format(r, split.rest);
    if (!split.objects || split.objects->objects.empty()) return formatter_.write(line);
    std::string block = dumpBlock(*split.objects);
    return formatter_.write(line, [&]() -> std::expected<void, failure> {
        writeResult result = raw_->write(block);
        if (result.failed) return std::unexpected(std::move(*result.failed));
        if (result.taken < block.size()) return std::unexpected(failure{"short write"});
        return {};
    });
}

std::shared_ptr<handler> consoleHandler::withAttrs(std::vector<attr> attrs) {
    return std::make_shared<consoleHandler>(formatter_.withAttrs(attrs), raw_);
}

std::shared_ptr<handler> consoleHandler::withGroup(std::string name) {
    return std::make_shared<consoleHandler>(formatter_.withGroup(name), raw_);
}

void reportWriteFailure(const failure& cause) {
    std::string line = "quorvane: write failed: " + cause.text + "\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t wrote = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;  // nowhere left to say it
        rest.remove_prefix(static_cast<size_t>(wrote));
    }
}

}  // namespace quorvane
