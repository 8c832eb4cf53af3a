#include "config/config.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/file_write.h"
#include "config/toml_text.h"
#include "quorvane/literal.h"
#include "quorvane/slog.h"

namespace tallowmere {

expected<std::string> configPath() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("finding the home directory: $HOME is not defined");
    return (std::filesystem::path(home) / ".config" / "tallowmere.toml").string();
}

std::vector<std::string> serverNames(const Config& config) {
    std::vector<std::string> names;
    for (const auto& [name, server] : items(config.servers)) names.push_back(name);
    return names;
}

expected<Config> loadConfig(const std::string& path, serverKinds kinds) {
    auto log = quorvane::processLogger().with({{"scope", "loadConfig"}, {"path", path}});
    auto text = readIfThere(path);
    if (!text) return std::unexpected(text.error());
    if (!*text) {
        log.info("no config yet");
        return Config{.servers = std::map<std::string, ServerConfig>{}};
    }
    auto config = parseConfig(**text, kinds);
    if (!config) return std::unexpected(wrap(path, config.error()));
    quorvane::attr servers = quorvane::any("servers", serverNames(*config));
    log.info("config read", {servers, {"views", config->views.server}});
    return config;
}

expected<Config> check(const Config& config, serverKinds kinds) {
    Config checked{.views = config.views, .servers = std::map<std::string, ServerConfig>{}};
    for (const auto& [name, server] : items(config.servers)) {
        if (name.empty()) return fail("a server needs a name");
        auto trial = openWith(kinds, nullptr, name, server);
        if (!trial) return std::unexpected(trial.error());
        ServerConfig kept = server;
        kept.login = (*trial)->login();
        kept.features = featuresOf(**trial);
        checked.servers->emplace(name, std::move(kept));
    }
    const std::string& keeper = config.views.server;
    if (keeper.empty()) return checked;
    auto found = checked.servers->find(keeper);
    if (found == checked.servers->end()) {
        return fail(fmt::format("the saved views are on {}, which is no server listed", keeper));
    }
    auto kind = kindNamed(kinds, found->second.driver);
    if (kind && !kind->driver.views) {
        return fail(fmt::format("the saved views are on {}, and a {} server keeps none", keeper, kind->driver.name));
    }
    return checked;
}

expected<Config> parseConfig(std::string_view text, serverKinds kinds) {
    auto decoded = decodeToml(text);
    if (!decoded) return std::unexpected(decoded.error());
    return check(*decoded, kinds);
}

expected<void> writeConfig(const std::string& path, const Config& config) {
    std::filesystem::path target(path);
    std::filesystem::path directory = target.parent_path();
    if (!directory.empty()) {
        auto made = makeDirectories(directory);
        if (!made) return std::unexpected(wrap("making " + directory.string(), made.error()));
    }
    // A failed change leaves nothing behind: the temporary file goes with the failure.
    std::string temporary = path + ".writing";
    auto written = writeWhole(temporary, encodeToml(config));
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = fail(fmt::format("moving {} over {}: {}", temporary, path, systemText(errno)));
    }
    if (!written) ::unlink(temporary.c_str());
    return written;
}

}  // namespace tallowmere
