#include "clickhouse/clickhouse.h"

#include "config/environment.h"
#include "http/budget.h"
#include "query/conditions.h"

namespace tallowmere {

clickhouse::clickhouse(std::string name, std::string host, std::string user, std::shared_ptr<client> browse,
                       std::shared_ptr<client> console, std::shared_ptr<client> logs, std::uint64_t bigRows)
    : name_(std::move(name)),
      host_(std::move(host)),
      user_(std::move(user)),
      browse_(std::move(browse)),
      console_(std::move(console)),
      logs_(std::move(logs)),
      bigRows_(bigRows) {}

expected<std::shared_ptr<source>> newClickHouse(std::shared_ptr<httpClient> http, const std::string& name,
                                                const ServerConfig& server) {
    auto hostPort = host(server.url);
    if (!hostPort) return std::unexpected(wrap("server " + name, hostPort.error()));
    std::string user = expandEnvironment(server.user);
    if (user.empty()) return fail(fmt::format("server {}: no user", name));
    auto budget = budgetOf(name, server.budget);
    if (!budget) return std::unexpected(budget.error());
    auto limits = limitsOf(name, server);
    if (!limits) return std::unexpected(limits.error());
    std::string session = newSession();
    std::string url = expandEnvironment(server.url);
    std::string password = expandEnvironment(server.password);
    auto make = [&](std::shared_ptr<const settingsMap> settings, client::statements sends) {
        return std::make_shared<client>(http, name, url, user, password, std::move(settings), session, *budget,
                                        sends);
    };
    return std::make_shared<clickhouse>(name, *hostPort, user, make(limits->browse, client::statements::program),
                                        make(consoleSettings(), client::statements::user),
                                        make(logsSettings(), client::statements::program), limits->bigRows);
}

expected<spread> clickhouse::spreadOf(const tokenPtr& ctx, const Spec& spec) const {
    return spreadFor(ctx, *browse_, *counts_, spec, bigRows_);
}

std::string clickhouse::login() const { return user_ + " @ " + host_; }

std::vector<std::string> clickhouse::ops() const { return clickhouseOps(); }

}  // namespace tallowmere
