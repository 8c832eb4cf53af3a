#include "core/progress_board.h"

namespace tallowmere {

progressBoard::entry::~entry() {
    if (board_ == nullptr) return;
    std::lock_guard lock(board_->mutex_);
    board_->listed_.erase(id_);
}

void progressBoard::entry::report(std::uint64_t rows, std::uint64_t bytes, std::uint64_t total) {
    std::lock_guard lock(board_->mutex_);
    auto found = board_->listed_.find(id_);
    if (found == board_->listed_.end()) return;
    found->second.progress.rows = rows;
    found->second.progress.bytes = bytes;
    found->second.progress.total = total;
}

progressBoard::entry progressBoard::enter(const std::string& server, const std::string& purpose) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = ++issued_;
    listed_.emplace(id, listed{Progress{.purpose = purpose, .server = server}, std::chrono::steady_clock::now()});
    return entry(this, id);
}

std::vector<Progress> progressBoard::running() const {
    auto now = std::chrono::steady_clock::now();
    std::map<std::string, Progress> latest;
    std::lock_guard lock(mutex_);
    for (const auto& [id, each] : listed_) {
        Progress shown = each.progress;
        shown.elapsed_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - each.since).count());
        latest.insert_or_assign(shown.purpose, std::move(shown));  // later entries replace earlier ones
    }
    std::vector<Progress> listed;
    for (auto& [purpose, each] : latest) listed.push_back(std::move(each));
    return listed;
}

progressBoard& askProgress() {
    static progressBoard board;
    return board;
}

}  // namespace tallowmere
