#include "config/config.h"

#include <cstdlib>
#include <filesystem>

#include "config/file_read.h"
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

expected<configRead> readConfig(const std::string& path, serverKinds kinds) {
    auto log = quorvane::processLogger().with({{"scope", "loadConfig"}, {"path", path}});
    auto read = readIfThere(path);
    if (!read) return std::unexpected(read.error());
    if (!read->text) {
        log.info("no config yet");
        return configRead{.config = {.servers = std::map<std::string, ServerConfig>{}}, .identity = read->identity};
    }
    auto config = parseConfig(*read->text, kinds);
    if (!config) return std::unexpected(wrap(path, config.error()));
    quorvane::attr servers = quorvane::any("servers", serverNames(*config));
    log.info("config read", {servers, {"views", config->views.server}});
    return configRead{.config = std::move(*config), .identity = read->identity};
}

expected<Config> loadConfig(const std::string& path, serverKinds kinds) {
    auto read = readConfig(path, kinds);
    if (!read) return std::unexpected(read.error());
    return std::move(read->config);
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

namespace {

expected<void> makeFolderOf(const std::filesystem::path& file) {
    std::filesystem::path directory = file.parent_path();
    if (directory.empty()) return {};
    auto made = makeDirectories(directory);
    if (!made) return std::unexpected(wrap("making " + directory.string(), made.error()));
    return {};
}

}  // namespace

expected<void> writeConfig(const std::string& path, const Config& config) {
    auto target = linkTarget(path);
    if (!target) return std::unexpected(target.error());
    auto made = makeFolderOf(*target);
    if (!made) return made;
    return replaceFile(target->string(), encodeToml(config));
}

expected<fileLock> lockConfig(const std::string& path) {
    if (path.empty()) return fail("no config file to lock");
    auto made = makeFolderOf(path);
    if (!made) return std::unexpected(made.error());
    return fileLock::take(path + ".lock");
}

}  // namespace tallowmere
