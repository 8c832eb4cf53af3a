// The definition of `typesense::request`, for the files that send requests.
#pragma once

#include "json/binding.h"
#include "typesense/answers.h"
#include "typesense/typesense.h"
#include "typesense/typesense_spec.h"

namespace tallowmere {

template <class T>
expected<T> typesense::request(const tokenPtr& ctx, const std::string& purpose, const std::string& path,
                               const searchParameters& parameters) const {
    auto body = fetch(ctx, purpose, path, parameters);
    if (!body) return std::unexpected(body.error());
    auto decoded = json::fromJson<T>(*body);
    if (!decoded) return std::unexpected(undecodable(purpose, path, decoded.error()));
    return decoded;
}

}  // namespace tallowmere
