// The list of console writers, written one after the other.
#pragma once

#include "quorvane/writer.h"

#include <memory>
#include <vector>

namespace quorvane {

// Writes the same bytes to each writer in order, even after one fails. A writer that takes fewer bytes than it
// is given has failed with a short write. Answers the full length when no writer failed, else 0 and the
// failures joined; with no writers at all it writes nothing and answers the full length.
class multiWriter final : public writer {
public:
    explicit multiWriter(std::vector<std::shared_ptr<writer>> writers) : writers_(std::move(writers)) {}
    writeResult write(std::string_view bytes) override;

private:
    std::vector<std::shared_ptr<writer>> writers_;
};

}  // namespace quorvane
