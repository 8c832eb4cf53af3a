/*
 * Implements the writers: the descriptor writer loops until every byte is out, the stream writer
 * writes then flushes, the memory writer appends under its mutex, and standardOutput hands out one
 * shared descriptor writer for stdout.
 */
#include "quorvane/writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane {

namespace {

failure systemFailure(int code) { return failure{std::string("write: ") + std::strerror(code)}; }

}  // namespace

writeResult fdWriter::write(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size()) {
        ssize_t wrote = ::write(fd_, bytes.data() + taken, bytes.size() - taken);
        // A call interrupted by a signal is retried, not reported as a failure.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return {taken, systemFailure(errno)};
        // A zero return would loop forever; the loop stops and reports the short count with no
        // failure.
        if (wrote == 0) break;
        taken += static_cast<std::size_t>(wrote);
    }
    return {taken, std::nullopt};
}

writeResult fileWriter::write(std::string_view bytes) {
    std::size_t taken = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    if (taken < bytes.size() || std::fflush(file_) != 0) return {taken, systemFailure(errno)};
    return {taken, std::nullopt};
}

writeResult stringWriter::write(std::string_view bytes) {
    std::lock_guard hold(lock_);
    text_.append(bytes);
    return {bytes.size(), std::nullopt};
}

std::string stringWriter::text() const {
    std::lock_guard hold(lock_);
    return text_;
}

std::shared_ptr<writer> standardOutput() {
    static const auto out = std::make_shared<fdWriter>(STDOUT_FILENO);
    return out;
}

}  // namespace quorvane
