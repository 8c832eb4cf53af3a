/*
 * Serves an embedded file tree as a website. The constructor picks the root as the folder of the
 * shallowest index.html. find maps request paths under that root to files, and contentType picks a
 * MIME type from the file name's ending.
 */
#include "shell/assets.h"

#include <array>
#include <utility>

namespace tallowmere {

namespace {

constexpr std::string_view indexName = "index.html";

// Accepts "index.html" or a path ending in "/index.html"; "myindex.html" is rejected.
bool isIndex(std::string_view path) {
    if (!path.ends_with(indexName)) return false;
    return path.size() == indexName.size() || path[path.size() - indexName.size() - 1] == '/';
}

}  // namespace

site::site(std::span<const asset> files) : files_(files) {
    // The shallowest index.html wins, so a page that ships nested documents keeps its own root.
    for (const asset& file : files_) {
        if (!isIndex(file.path)) continue;
        std::string_view folder = file.path.substr(0, file.path.size() - indexName.size());
        // A shorter folder replaces the current root; on equal length the first one seen stays, so
        // "frontend/dist/" beats "frontend/dist/docs/".
        if (valid_ && folder.size() >= root_.size()) continue;
        root_ = folder;
        valid_ = true;
    }
}

// Returns nothing when the tree has no index.html.
const asset* site::find(std::string_view requestPath) const {
    if (!valid_) return nullptr;
    while (requestPath.starts_with('/')) requestPath.remove_prefix(1);
    // Leading slashes are dropped, so "/" and "" both mean index.html.
    if (requestPath.empty()) requestPath = indexName;
    for (const asset& file : files_) {
        // The length test, prefix and suffix together mean file.path == root_ + requestPath,
        // without building a string.
        if (file.path.size() == root_.size() + requestPath.size() && file.path.starts_with(root_) &&
            file.path.ends_with(requestPath)) {
            return &file;
        }
    }
    return nullptr;
}

std::string_view contentType(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    // The first matching ending wins; an unknown ending is served as bytes.
    for (const auto& [ending, type] : types) {
        if (path.ends_with(ending)) return type;
    }
    return "application/octet-stream";
}

}  // namespace tallowmere
