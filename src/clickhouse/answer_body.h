// The body of a 200 answer as the server meant it. A server that fails after it has sent the status writes
// an exception block at the end of the body and breaks the transfer off:
//   "\r\n__exception__\r\n" tag "\r\n" message "\n" length " " tag "\r\n__exception__\r\n"
// where the tag is the answer's X-ClickHouse-Exception-Tag and length the byte length of message "\n".
// This reader holds back every byte that could begin such a block, so none of it reaches a file, a cell or
// the clipboard, and fails with the server's message when the body ends in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "http/byte_source.h"
#include "http/http_client.h"

namespace tallowmere {

class answerBody : public byteSource {
public:
    // Reads `answer`'s body; an answer without the tag header passes unchanged.
    explicit answerBody(httpAnswer& answer);
    // Reads `source` as the body of an answer whose tag is `tag` (empty: none).
    answerBody(byteSource& source, std::string tag);

    // Appends the next bytes that are surely the answer's: how many, 0 at its end. A body that ends in the
    // exception block fails with "clickhouse failed while answering: %s" (the server's message), also when
    // the transfer broke off after the block.
    expected<size_t> read(std::string& into) override;

    // The rest of the body; one beyond `budget` bytes fails with "the answer is larger than %s".
    expected<std::string> readAll(std::uint64_t budget = UINT64_MAX);

private:
    // The bytes at the end of `held_` that could begin the block; all of them once the block's opening is in.
    // The rest of the body is then held until its end; the tag is drawn afresh for each answer, so rows
    // cannot hold an opening but by chance.
    size_t heldBack();
    std::optional<error> blockFailure() const;
    expected<size_t> finish(std::string& into);
    expected<size_t> broken(const error& why);
    expected<size_t> stop(const error& why);

    byteSource& source_;
    std::string opening_;  // "\r\n__exception__\r\n" tag "\r\n"; empty without a tag
    std::string closing_;  // " " tag "\r\n__exception__\r\n"
    std::string held_;     // read from the source and not yet given out
    bool opened_ = false;  // held_ holds a whole opening
    bool ended_ = false;
    std::optional<error> failure_;  // given again to every later read
};

}  // namespace tallowmere
