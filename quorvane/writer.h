// Writers: where console lines go.
#pragma once

#include "quorvane/failure.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// What one write took: the bytes written and, when it failed, why.
struct writeResult {
    std::size_t taken = 0;
    std::optional<failure> failed;
};

// A destination for bytes. Writes of one record come under the console handler's lock.
class writer {
public:
    virtual ~writer() = default;
    virtual writeResult write(std::string_view bytes) = 0;
};

// Writes to a file descriptor, all of the bytes unless the system refuses.
class fdWriter final : public writer {
public:
    explicit fdWriter(int fd) : fd_(fd) {}
    writeResult write(std::string_view bytes) override;

private:
    int fd_;
};

// Writes to a C stream and flushes it, so that each line is out when the write returns.
class fileWriter final : public writer {
public:
    explicit fileWriter(std::FILE* file) : file_(file) {}
    writeResult write(std::string_view bytes) override;

private:
    std::FILE* file_;
};

// Appends to a text in memory; safe to read while others write.
class stringWriter final : public writer {
public:
    writeResult write(std::string_view bytes) override;

    // Everything written so far.
    std::string text() const;

private:
    mutable std::mutex lock_;
    std::string text_;
};

// The process's standard output.
std::shared_ptr<writer> standardOutput();

}  // namespace quorvane
