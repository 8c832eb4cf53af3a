// The Typesense server kind: collections browsed as tables through the search endpoint.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/source.h"
#include "typesense/names.h"

namespace tallowmere {

class httpClient;

class typesense : public source {
public:
    // `budget` bounds the size of one answer, which is read whole.
    typesense(std::shared_ptr<httpClient> http, std::string name, std::string host, std::string address,
              std::string key, std::uint64_t budget);

    expected<std::vector<Column>> columns(const tokenPtr& ctx) override;
    expected<Total> count(const tokenPtr& ctx, const Spec& spec) override;
    expected<Tally> facet(const tokenPtr& ctx, const Spec& spec, const std::string& ref,
                          const std::string& search) override;
    std::string login() const override { return host_; }
    std::vector<std::string> ops() const override;
    expected<Page> rows(const tokenPtr& ctx, const Spec& spec) override;
    expected<std::vector<Table>> tables(const tokenPtr& ctx) override;

    // The field map of one collection.
    expected<fieldMap> fields(const tokenPtr& ctx, const std::string& collectionName) const;

    // The view paired with the field map of its collection.
    expected<typesenseSpec> shape(const tokenPtr& ctx, const Spec& spec) const;

    // GETs address + path with the parameters and decodes a 200 answer into a T; every other status is a
    // refusal carrying the server's message.
    // (Defined in typesense/request.h.)
    template <class T>
    expected<T> request(const tokenPtr& ctx, const std::string& purpose, const std::string& path,
                        const searchParameters& parameters = {}) const;

    const std::string& name() const { return name_; }

private:
    // The body of a 200 answer.
    expected<std::string> fetch(const tokenPtr& ctx, const std::string& purpose, const std::string& path,
                                const searchParameters& parameters) const;
    error undecodable(const std::string& purpose, const std::string& path, const error& cause) const;

    // The raw documents of one page of rows: `limit` of them from `offset` (fewer when the collection ends).
    expected<std::vector<std::string>> documents(const tokenPtr& ctx, const typesenseSpec& shaped,
                                                 searchParameters parameters) const;

    std::shared_ptr<httpClient> http_;
    std::string name_;
    std::string host_;
    std::string address_;  // the expanded URL without one trailing "/"
    std::string key_;      // the expanded API key
    std::uint64_t budget_;
};

// The Typesense driver's builder: the host is checked, the address and key expanded; nothing is sent.
expected<std::shared_ptr<source>> newTypesense(std::shared_ptr<httpClient> http, const std::string& name,
                                               const ServerConfig& server);

// `name` as one segment of a URL path: everything but letters, digits and -._~ percent-encoded.
std::string pathSegment(std::string_view name);

}  // namespace tallowmere
