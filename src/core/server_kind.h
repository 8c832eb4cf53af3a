// The server kinds a configuration can name: each one's description and the builder of its sources.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "core/error.h"
#include "core/records.h"
#include "core/source.h"

namespace tallowmere {

class httpClient;

// Builds a live source from a configured server without talking to it. The HTTP client is none for the
// configuration check's trial build.
using builder = expected<std::shared_ptr<source>> (*)(std::shared_ptr<httpClient> http, const std::string& name,
                                                      const ServerConfig& server);

// One server kind: what the page is told about it, and how its sources are built.
struct serverKind {
    Driver driver;
    builder build;
};

// The kinds a program knows, in their fixed order; the program's top supplies them to what checks servers.
using serverKinds = std::span<const serverKind>;

// The kind named exactly `name`, or the failure "no driver %q".
expected<serverKind> kindNamed(serverKinds kinds, const std::string& name);

// The source of a configured server, built by its kind: "server %s: %w" around an unknown driver.
expected<std::shared_ptr<source>> openWith(serverKinds kinds, std::shared_ptr<httpClient> http,
                                           const std::string& name, const ServerConfig& server);

// What the page may offer for a built server.
Features featuresOf(const source& server);

}  // namespace tallowmere
