/*
 * Spells type names and lays out literals. Open, member and close share a stack of flags, one per
 * open literal, which decides the indentation and whether a closing brace takes its own line.
 * Characters and stored values are rendered here.
 */
#include "quorvane/literal.h"

#include <cxxabi.h>

#include <cstdlib>

namespace quorvane {

std::string demangledName(const std::type_info& type) {
    int status = 0;
    // On failure the demangler gives null with a nonzero status, so the raw mangled name is kept.
    char* spelled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && spelled ? spelled : type.name();
    std::free(spelled);
    // The library's inline namespace is noise to a reader.
    for (size_t at = name.find("__cxx11::"); at != std::string::npos; at = name.find("__cxx11::", at)) {
        // 9 is the length of "__cxx11::"; the search resumes at the same spot because the text
        // after it has moved left.
        name.erase(at, 9);
    }
    return name;
}

std::string templateName(const std::type_info& type) {
    std::string name = demangledName(type);
    // With no '<' find gives npos and substr keeps the whole name.
    return name.substr(0, name.find('<'));
}

void literalWriter::open(std::string_view name) {
    out_ += name;
    out_ += '{';
    filled_.push_back(false);
}

void literalWriter::member() {
    if (!filled_.empty()) filled_.back() = true;
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
}

void literalWriter::close() {
    // The flag is read, then popped before indenting, so the brace lines up with its opener's
    // depth; an empty literal closes as "name{}" on one line.
    bool filled = !filled_.empty() && filled_.back();
    if (!filled_.empty()) filled_.pop_back();
    if (filled) {
        out_ += '\n';
        out_.append(2 * filled_.size(), ' ');
    }
    out_ += '}';
}

void literalWriter::putChar(char c) {
    if (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') {
        out_ += fmt::format("'{}'", c);
        return;
    }
    // Quotes, backslashes and non-printable bytes become char(n), with the byte read as unsigned,
    // so 0xE9 gives char(233) rather than a negative number.
    out_ += fmt::format("char({})", static_cast<int>(static_cast<unsigned char>(c)));
}

void literalWriter::putValue(const value& v) {
    switch (v.kind()) {
        case valueKind::text: put(v.asText()); return;
        case valueKind::int64: put(v.asInt64()); return;
        case valueKind::uint64: put(v.asUint64()); return;
        case valueKind::float64: put(v.asFloat64()); return;
        case valueKind::boolean: put(v.asBool()); return;
        case valueKind::duration: put(v.asDuration()); return;
        case valueKind::time: put(v.asTime()); return;
        case valueKind::failure: put(v.asFailure()); return;
        case valueKind::any: v.asAny().render(*this); return;
        case valueKind::group:
            open("group");
            for (const attr& member : v.asGroup()) field(member.key, member.val);
            close();
            return;
    }
}

}  // namespace quorvane
