/*
 * Fans one write out to every writer, gathering failures instead of stopping.
 */
#include "quorvane/multi_writer.h"

namespace quorvane {

writeResult multiWriter::write(std::string_view bytes) {
    std::vector<failure> failures;
    for (const auto& each : writers_) {
        writeResult result = each->write(bytes);
        if (result.failed) failures.push_back(std::move(*result.failed));
        else if (result.taken < bytes.size()) failures.push_back(failure{"short write"});
    }
    if (failures.empty()) return {bytes.size(), std::nullopt};
    // Any failure reports 0 bytes taken, even when other writers took everything.
    return {0, joinFailures(failures)};
}

}  // namespace quorvane
