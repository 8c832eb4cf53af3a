// Reading what a request carries besides its head: URL query strings, multipart/form-data bodies and
// basic-auth credentials.
#pragma once

#include "failure.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowmere::local {

// Name and value pairs, in the order given; a name may repeat.
using fields = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes, and plus signs as spaces (as HTML forms write them).
std::string formDecoded(std::string_view text);

// The pairs of a query string ("a=1&b=2"); a name without "=" has an empty value.
fields queryFields(std::string_view query);

// One part of a multipart/form-data body; `data` points into the body.
struct formPart {
    std::string name;
    std::optional<std::string> filename;  // set for file parts
    std::string_view data;
};

// The boundary named by a multipart/form-data content type, or nothing for any other content type.
std::optional<std::string> multipartBoundary(std::string_view contentType);

// Splits a multipart/form-data body into its parts; a malformed body is refused.
outcome<std::vector<formPart>> multipartParts(std::string_view body, std::string_view boundary);

// The user and password of an "Authorization: Basic ..." header, or nothing.
std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view authorization);

}  // namespace tallowmere::local
