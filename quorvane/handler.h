// The console handler: records as key=value lines through the colour writer, dumps as typed literals.
#pragma once

#include "quorvane/slog.h"
#include "quorvane/text_formatter.h"
#include "quorvane/writer.h"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// Formats enabled records with the text formatter. A DUMP record's objects are written after its line to the
// raw writers, uncoloured. A failed write is reported on standard error and answered to the caller.
class consoleHandler final : public handler {
public:
    // `formatter` writes (styled) lines; `raw` takes the dump blocks.
    consoleHandler(textFormatter formatter, std::shared_ptr<writer> raw);

    bool enabled(level lvl) const override { return formatter_.enabled(lvl); }
    std::expected<void, failure> handle(const record& r) override;
    std::shared_ptr<handler> withAttrs(std::vector<attr> attrs) override;
    std::shared_ptr<handler> withGroup(std::string name) override;

private:
    std::expected<void, failure> handleDump(const record& r);

    textFormatter formatter_;
    std::shared_ptr<writer> raw_;
};

// Writes "quorvane: write failed: {text}" and a newline to standard error.
void reportWriteFailure(const failure& cause);

}  // namespace quorvane
