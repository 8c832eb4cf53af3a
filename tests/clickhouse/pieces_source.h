// A byte source that hands out a text in pieces of a fixed size, then optionally fails instead of ending:
// answers as the decoder meets them, cut anywhere.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/decode.h"

namespace tallowmere {

class piecesSource : public byteSource {
public:
    piecesSource(std::string text, size_t piece, std::optional<std::string> failure = std::nullopt)
        : owned_(std::move(text)), text_(owned_), piece_(piece), failure_(std::move(failure)) {}

    // A source over a text the caller keeps alive, without copying it.
    static piecesSource viewing(std::string_view text, size_t piece) { return piecesSource(text, piece); }

    piecesSource(const piecesSource&) = delete;
    piecesSource& operator=(const piecesSource&) = delete;

    expected<size_t> read(std::string& into) override {
        if (at_ >= text_.size()) {
            if (failure_) return fail(*failure_);
            return size_t{0};
        }
        size_t length = std::min(piece_, text_.size() - at_);
        into.append(text_.substr(at_, length));
        at_ += length;
        return length;
    }

    size_t consumed() const { return at_; }

private:
    piecesSource(std::string_view text, size_t piece) : text_(text), piece_(piece) {}

    std::string owned_;
    std::string_view text_;
    size_t piece_;
    std::optional<std::string> failure_;
    size_t at_ = 0;
};

}  // namespace tallowmere
