#include "typesense/typesense.h"

#include "config/environment.h"
#include "http/budget.h"

namespace tallowmere {

typesense::typesense(std::shared_ptr<httpClient> http, std::string name, std::string host, std::string address,
                     std::string key, std::uint64_t budget)
    : http_(std::move(http)),
      name_(std::move(name)),
      host_(std::move(host)),
      address_(std::move(address)),
      key_(std::move(key)),
      budget_(budget) {}

expected<std::shared_ptr<source>> newTypesense(std::shared_ptr<httpClient> http, const std::string& name,
                                               const ServerConfig& server) {
    auto hostPort = host(server.url);
    if (!hostPort) return std::unexpected(wrap("server " + name, hostPort.error()));
    auto budget = budgetOf(name, server.budget);
    if (!budget) return std::unexpected(budget.error());
    std::string address = expandEnvironment(server.url);
    if (address.ends_with('/')) address.pop_back();
    return std::make_shared<typesense>(std::move(http), name, *hostPort, std::move(address),
                                       expandEnvironment(server.password), *budget);
}

std::vector<std::string> typesense::ops() const {
    return {"!=", "<", "<=", "=", ">", ">=", "between", "contains", "in", "not in"};
}

std::string pathSegment(std::string_view name) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string segment;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~';
        if (plain) {
            segment += c;
        } else {
            segment += '%';
            segment += hexDigits[byte >> 4];
            segment += hexDigits[byte & 0xF];
        }
    }
    return segment;
}

}  // namespace tallowmere
