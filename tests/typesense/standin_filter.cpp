#include "typesense/standin_filter.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tallowmere::standin {

namespace {

refusal unparsable() { return {400, "Could not parse the filter query."}; }

class parser {
public:
    explicit parser(std::string_view text) : text_(text) {}

    std::expected<filterNode, refusal> whole() {
        auto node = either();
        if (!node) return node;
        space();
        if (at_ != text_.size()) return std::unexpected(unparsable());
        return node;
    }

private:
    void space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }
    bool take(std::string_view word) {
        space();
        if (text_.substr(at_).starts_with(word)) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    std::expected<filterNode, refusal> either() { return joined(filterNode::kind::any, "||"); }
    std::expected<filterNode, refusal> both() { return joined(filterNode::kind::all, "&&"); }

    std::expected<filterNode, refusal> joined(filterNode::kind is, std::string_view joiner) {
        filterNode node{.is = is};
        do {
            auto part = is == filterNode::kind::any ? both() : primary();
            if (!part) return part;
            node.children.push_back(std::move(*part));
        } while (take(joiner));
        if (node.children.size() == 1) return std::move(node.children.front());
        return node;
    }

    std::expected<filterNode, refusal> primary() {
        if (take("(")) {
            auto inner = either();
            if (!inner) return inner;
            if (!take(")")) return std::unexpected(unparsable());
            return inner;
        }
        return clause();
    }

    std::expected<filterNode, refusal> clause() {
        space();
        size_t colon = text_.find(':', at_);
        if (colon == std::string_view::npos) return std::unexpected(unparsable());
        std::string_view name = text_.substr(at_, colon - at_);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
        if (name.empty() || name.find_first_of("()&|`[]") != std::string_view::npos) {
            return std::unexpected(unparsable());
        }
        at_ = colon + 1;
        filterNode node{.is = filterNode::kind::clause, .field = std::string(name)};
        for (std::string_view op : {"!=", "<=", ">=", "=", "<", ">"}) {
            if (take(op)) {
                node.op = op;
                break;
            }
        }
        if (take("[")) {
            node.list = true;
            do {
                auto item = operandIn(true);
                if (!item) return std::unexpected(item.error());
                node.operands.push_back(std::move(*item));
            } while (take(","));
            if (!take("]")) return std::unexpected(unparsable());
        } else {
            auto item = operandIn(false);
            if (!item) return std::unexpected(item.error());
            node.operands.push_back(std::move(*item));
        }
        return node;
    }

    // A value, and in a list a possible range "low..high".
    std::expected<operand, refusal> operandIn(bool inList) {
        auto low = single(inList);
        if (!low) return low;
        if (inList && !low->quoted) {
            if (size_t dots = low->text.find(".."); dots != std::string::npos) {
                return operand{.text = trim(low->text.substr(0, dots)), .range = true,
                               .high = trim(low->text.substr(dots + 2))};
            }
        }
        if (inList && take("..")) {
            auto high = single(true);
            if (!high) return high;
            low->range = true;
            low->high = high->text;
        }
        return low;
    }

    std::expected<operand, refusal> single(bool inList) {
        space();
        if (at_ < text_.size() && text_[at_] == '`') {
            size_t end = text_.find('`', at_ + 1);
            if (end == std::string_view::npos) return std::unexpected(unparsable());
            operand quoted{.text = std::string(text_.substr(at_ + 1, end - at_ - 1)), .quoted = true};
            at_ = end + 1;
            return quoted;
        }
        size_t end = at_;
        while (end < text_.size()) {
            std::string_view rest = text_.substr(end);
            if (inList && (rest.front() == ',' || rest.front() == ']')) break;
            if (!inList && (rest.starts_with("&&") || rest.starts_with("||") || rest.front() == ')')) break;
            if (inList && rest.starts_with("..") && end > at_) break;
            ++end;
        }
        std::string bare = trim(std::string(text_.substr(at_, end - at_)));
        if (bare.empty() || bare.find_first_of("`[]()") != std::string::npos) return std::unexpected(unparsable());
        at_ = end;
        return operand{.text = bare};
    }

    static std::string trim(std::string text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        size_t first = 0;
        while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
        return text.substr(first);
    }

    std::string_view text_;
    size_t at_ = 0;
};

std::optional<std::int64_t> asWhole(std::string_view text) {
    std::int64_t number = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (code != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> asNumber(std::string_view text) {
    double number = 0;
    auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (code != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::expected<void, refusal> checkValue(const schemaField& field, const std::string& text) {
    std::string_view base = baseOf(field.type);
    bool fits = true;
    if (base == "int32" || base == "int64") fits = asWhole(text).has_value();
    else if (base == "float") fits = asNumber(text).has_value();
    else if (base == "bool") fits = text == "true" || text == "false";
    if (!fits) return std::unexpected(refusal{400, "Error with filter field `" + field.name + "`: Not a " + std::string(base) + "."});
    return {};
}

std::expected<void, refusal> check(const filterNode& node, const collection& in) {
    if (node.is != filterNode::kind::clause) {
        for (const filterNode& child : node.children) {
            if (auto checked = check(child, in); !checked) return checked;
        }
        return {};
    }
    schemaField idField{.name = "id", .type = "string"};
    const schemaField* field = node.field == "id" ? &idField : in.fieldNamed(node.field);
    if (field == nullptr) {
        return std::unexpected(refusal{404, "Could not find a filter field named `" + node.field + "` in the schema."});
    }
    bool ordered = node.op == "<" || node.op == "<=" || node.op == ">" || node.op == ">=";
    for (const operand& item : node.operands) {
        if ((ordered || item.range) && !numeric(field->type)) return std::unexpected(unparsable());
        if (auto checked = checkValue(*field, item.text); !checked) return checked;
        if (item.range) {
            if (auto checked = checkValue(*field, item.high); !checked) return checked;
        }
    }
    return {};
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> found;
    std::string word;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            found.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) found.push_back(std::move(word));
    return found;
}

// -1, 0 or 1 as the number `have` compares with the operand text; whole numbers compare exactly.
int compareNumber(const value& have, std::string_view operandText) {
    if (have.whole) {
        if (auto whole = asWhole(operandText)) return *have.whole < *whole ? -1 : *have.whole > *whole ? 1 : 0;
    }
    double wanted = asNumber(operandText).value_or(0);
    return have.number < wanted ? -1 : have.number > wanted ? 1 : 0;
}

// Whether one scalar satisfies `op` against one operand.
bool holds(const value& have, const std::string& op, const operand& item) {
    if (have.is == value::kind::number) {
        if (item.range) return compareNumber(have, item.text) >= 0 && compareNumber(have, item.high) <= 0;
        int order = compareNumber(have, item.text);
        if (op == "<") return order < 0;
        if (op == "<=") return order <= 0;
        if (op == ">") return order > 0;
        if (op == ">=") return order >= 0;
        return order == 0;
    }
    if (have.is == value::kind::boolean) return (have.boolean ? "true" : "false") == item.text;
    if (have.is != value::kind::text) return false;
    if (op == "=" || op == "!=") return have.text == item.text;
    std::vector<std::string> present = words(have.text);
    std::vector<std::string> wanted = words(item.text);
    return !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [&](const std::string& word) {
        return std::find(present.begin(), present.end(), word) != present.end();
    });
}

bool clauseMatches(const filterNode& node, const value& have) {
    std::vector<const value*> scalars;
    if (have.is == value::kind::list) {
        for (const value& item : have.items) scalars.push_back(&item);
    } else {
        scalars.push_back(&have);
    }
    auto any = [&](const operand& item, const std::string& op) {
        return std::any_of(scalars.begin(), scalars.end(), [&](const value* one) { return holds(*one, op, item); });
    };
    if (node.op == "!=") {
        return std::none_of(node.operands.begin(), node.operands.end(), [&](const operand& item) { return any(item, "="); });
    }
    return std::any_of(node.operands.begin(), node.operands.end(), [&](const operand& item) { return any(item, node.op); });
}

}  // namespace

std::expected<filterNode, refusal> parseFilter(std::string_view text, const collection& in) {
    auto node = parser(text).whole();
    if (!node) return node;
    if (auto checked = check(*node, in); !checked) return std::unexpected(checked.error());
    return node;
}

bool matches(const filterNode& node, const collection& in, const document& one) {
    switch (node.is) {
        case filterNode::kind::all:
            return std::all_of(node.children.begin(), node.children.end(),
                               [&](const filterNode& child) { return matches(child, in, one); });
        case filterNode::kind::any:
            return std::any_of(node.children.begin(), node.children.end(),
                               [&](const filterNode& child) { return matches(child, in, one); });
        case filterNode::kind::clause: break;
    }
    const value* have = one.field(node.field);
    return have != nullptr && have->is != value::kind::null && clauseMatches(node, *have);
}

}  // namespace tallowmere::standin
