// The colour writer: styles console lines with terminal escape sequences on their way to the writers.
#pragma once

#include "quorvane/writer.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace quorvane {

// Styles by name: a level's name or an attribute's key, to its escape sequence.
using styleTable = std::map<std::string, std::string, std::less<>>;

// Ends every style.
inline constexpr std::string_view resetStyle = "\33[0m";

// The fixed style of each level name's value in the level token.
const styleTable& levelStyles();

// The default whole-line styles: DEBUG lines in grey.
styleTable defaultLineStyles();

// For each line written: a line whose level has a line style is written in that style (reset after its
// newline); otherwise the level token's value gets its level's style. Attributes whose key has a field style
// get it on their value. A line without "level=" is written unchanged.
class colorWriter final : public writer {
public:
    colorWriter(std::shared_ptr<writer> out, styleTable lineStyles, styleTable fieldStyles);

    // Answers the bytes given when the styled form was written whole.
    writeResult write(std::string_view bytes) override;

    // The styled form of one line (with its newline, when it has one).
    std::string render(std::string_view line) const;

private:
    std::string_view lineStyleFor(std::string_view line) const;
    void renderTokens(std::string& out, std::string_view line, std::string_view lineStyle) const;
    std::string_view renderToken(std::string_view key, std::string_view value, std::string_view lineStyle) const;
    static void writeStyledValue(std::string& out, std::string_view value, std::string_view style,
                                 std::string_view lineStyle);
    static void writeTail(std::string& out, std::string_view rest, std::string_view lineStyle);

    std::shared_ptr<writer> out_;
    styleTable lineStyles_;
    styleTable fieldStyles_;
};

}  // namespace quorvane
