// The Typesense server kind: collections browsed as tables through the search endpoint.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/source.h"

namespace tallowmere {

class httpClient;

class typesense : public source {
public:
    typesense(std::shared_ptr<httpClient> http, std::string name, std::string host, std::string address,
              std::string key);

    expected<std::vector<Column>> columns(const tokenPtr& ctx) override;
    expected<std::uint64_t> count(const tokenPtr& ctx, const Spec& spec) override;
    expected<Tally> facet(const tokenPtr& ctx, const Spec& spec, const std::string& ref,
                          const std::string& search) override;
    std::string login() const override { return host_; }
    std::vector<std::string> ops() const override;
    expected<Page> rows(const tokenPtr& ctx, const Spec& spec) override;
    expected<std::vector<Table>> tables(const tokenPtr& ctx) override;

private:
    std::shared_ptr<httpClient> http_;
    std::string name_;
    std::string host_;
    std::string address_;  // the expanded URL without one trailing "/"
    std::string key_;      // the expanded API key
};

// The Typesense driver's builder: the host is checked, the address and key expanded; nothing is sent.
expected<std::shared_ptr<source>> newTypesense(std::shared_ptr<httpClient> http, const std::string& name,
                                               const ServerConfig& server);

}  // namespace tallowmere
