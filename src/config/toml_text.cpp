#include "config/toml_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <toml++/toml.h>

namespace tallowmere {

namespace {

struct unknownKey {
    toml::source_position at;
    std::string path;
};

std::string_view typeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "an array";
        case toml::node_type::integer: return "an integer";
        case toml::node_type::floating_point: return "a float";
        case toml::node_type::boolean: return "a boolean";
        case toml::node_type::date:
        case toml::node_type::time:
        case toml::node_type::date_time: return "a date or time";
        default: return "a value";
    }
}

std::string joinKey(const std::string& path, std::string_view key) {
    return path.empty() ? tomlKey(key) : path + "." + tomlKey(key);
}

// The fields of one table, each a text; other keys are noted as unknown.
class tableReader {
public:
    explicit tableReader(std::vector<unknownKey>& unknown) : unknown_(unknown) {}

    using textField = std::pair<std::string_view, std::string*>;

    expected<void> texts(const toml::table& table, const std::string& path, std::initializer_list<textField> fields) {
        for (auto&& [key, node] : table) {
            auto field = std::find_if(fields.begin(), fields.end(), [&](const textField& f) { return f.first == key.str(); });
            if (field == fields.end()) {
                note(key, path);
                continue;
            }
            const auto* text = node.as_string();
            if (!text) {
                return fail(fmt::format("{}: expected a text, found {}", joinKey(path, key.str()), typeName(node)));
            }
            *field->second = text->get();
        }
        return {};
    }

    void note(const toml::key& key, const std::string& path) {
        unknown_.push_back({key.source().begin, joinKey(path, key.str())});
    }

private:
    std::vector<unknownKey>& unknown_;
};

expected<const toml::table*> tableAt(const toml::node& node, const std::string& path) {
    const auto* table = node.as_table();
    if (!table) return fail(fmt::format("{}: expected a table, found {}", path, typeName(node)));
    return table;
}

expected<void> decodeServers(const toml::table& servers, Config& config, tableReader& reader) {
    for (auto&& [name, node] : servers) {
        std::string path = "servers." + tomlKey(name.str());
        auto table = tableAt(node, path);
        if (!table) return std::unexpected(table.error());
        ServerConfig server;
        auto read = reader.texts(**table, path,
                                 {{"driver", &server.driver}, {"url", &server.url}, {"user", &server.user},
                                  {"password", &server.password}, {"budget", &server.budget},
                                  {"read_rows", &server.readRows}, {"read_bytes", &server.readBytes},
                                  {"read_overflow", &server.readOverflow}, {"big_rows", &server.bigRows},
                                  {"folder", &server.folder}, {"demo", &server.demo}});
        if (!read) return read;
        config.servers->insert_or_assign(std::string(name.str()), std::move(server));
    }
    return {};
}

std::string unknownText(std::vector<unknownKey> unknown) {
    std::stable_sort(unknown.begin(), unknown.end(), [](const unknownKey& a, const unknownKey& b) {
        return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
    });
    std::string text = "unknown keys ";
    for (size_t i = 0; i < unknown.size(); ++i) text += (i ? ", " : "") + unknown[i].path;
    return text;
}

// The reader's description of a fault as the program's own lower-case phrase: "Error while parsing table
// header: expected ..." becomes "in a table header: expected ...".
std::string faultText(std::string_view description) {
    constexpr std::string_view during = "Error while parsing ";
    if (description.starts_with("Encountered invalid utf-8")) return "bytes that are not UTF-8";
    std::string text = description.starts_with(during) ? "in a " + std::string(description.substr(during.size()))
                                                       : std::string(description);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

expected<toml::table> parseToml(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& failure) {
        const auto& at = failure.source().begin;
        return fail(
            fmt::format("toml: line {}, column {}: {}", at.line, at.column, faultText(failure.description())));
    }
}

}  // namespace

std::string tomlKey(std::string_view key) {
    bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return bare ? std::string(key) : quoted(key);
}

expected<Config> decodeToml(std::string_view text) {
    auto parsed = parseToml(text);
    if (!parsed) return std::unexpected(parsed.error());
    Config config{.servers = std::map<std::string, ServerConfig>{}};
    std::vector<unknownKey> unknown;
    tableReader reader(unknown);
    for (auto&& [key, node] : *parsed) {
        if (key.str() == "views") {
            auto table = tableAt(node, "views");
            if (!table) return std::unexpected(table.error());
            auto read = reader.texts(**table, "views",
                                     {{"server", &config.views.server}, {"password", &config.views.password}});
            if (!read) return std::unexpected(read.error());
        } else if (key.str() == "servers") {
            auto table = tableAt(node, "servers");
            if (!table) return std::unexpected(table.error());
            auto read = decodeServers(**table, config, reader);
            if (!read) return std::unexpected(read.error());
        } else {
            reader.note(key, "");
        }
    }
    if (!unknown.empty()) return fail(unknownText(std::move(unknown)));
    return config;
}

namespace {

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string tomlString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) out += fmt::format("\\u{:04X}", byte);
                else out += c;
        }
    }
    return out + "\"";
}

// A key as the file writes it: bare when it can be, else a TOML basic string.
std::string fileKey(std::string_view key) {
    std::string bare = tomlKey(key);
    return !bare.empty() && bare.front() != '"' ? bare : tomlString(key);
}

void entry(std::string& out, int depth, std::string_view key, std::string_view value) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    out += key;
    out += " = ";
    out += tomlString(value);
    out += '\n';
}

}  // namespace

std::string encodeToml(const Config& config) {
    std::string out = "[views]\n";
    entry(out, 1, "server", config.views.server);
    entry(out, 1, "password", config.views.password);
    out += "\n[servers]\n";
    for (const auto& [name, server] : items(config.servers)) {
        out += "\n  [servers." + fileKey(name) + "]\n";
        entry(out, 2, "driver", server.driver);
        entry(out, 2, "url", server.url);
        entry(out, 2, "user", server.user);
        entry(out, 2, "password", server.password);
        if (!server.budget.empty()) entry(out, 2, "budget", server.budget);
        if (!server.readRows.empty()) entry(out, 2, "read_rows", server.readRows);
        if (!server.readBytes.empty()) entry(out, 2, "read_bytes", server.readBytes);
        if (!server.readOverflow.empty()) entry(out, 2, "read_overflow", server.readOverflow);
        if (!server.bigRows.empty()) entry(out, 2, "big_rows", server.bigRows);
        if (!server.folder.empty()) entry(out, 2, "folder", server.folder);
        if (!server.demo.empty()) entry(out, 2, "demo", server.demo);
    }
    return out;
}

}  // namespace tallowmere
