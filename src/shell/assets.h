// The page's files, compiled into the executable.
#pragma once

#include <span>
#include <string_view>

namespace tallowmere {

// One file of the page: its path in the source tree (e.g. "frontend/dist/index.html") and its bytes.
struct asset {
    std::string_view path;
    std::string_view data;
};

// The built page, embedded at build time (the generated source defines it).
std::span<const asset> embeddedPage();

// The files of a tree as the site serves them: the folder that holds index.html is the root.
class site {
public:
    explicit site(std::span<const asset> files);

    // Whether the tree holds an index.html at all.
    bool valid() const { return valid_; }

    // The file at the request path (e.g. "/assets/app.js"; "/" is index.html), or none.
    const asset* find(std::string_view requestPath) const;

private:
    std::span<const asset> files_;
    std::string_view root_;  // the prefix of every served path, ending in '/' or empty
    bool valid_ = false;
};

// The content type of a file, by its name's ending.
std::string_view contentType(std::string_view path);

}  // namespace tallowmere
