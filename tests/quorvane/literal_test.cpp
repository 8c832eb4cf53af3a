/*
 * Tests literalWriter, which renders values as typed literals. Scalars are wrapped in their type
 * name. Containers and described records become indented multi-line blocks, and types with their
 * own dumpLiteral overload are written through it. The probe types cover each path: Port and
 * Server describe their members in a static fields() tuple, Custom has dumpLiteral, and Opaque has
 * neither. anyValue's copying is checked as well.
 */
#include "quorvane/literal.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace quorvane_literal_probe {

// Pairs a printed member name with a pointer-to-member. The expected output lists members in the
// order of the fields() tuple.
template <class R, class T>
struct field {
    const char* name;
    T R::*member;
};

struct Port {
    std::string name;
    int number = 0;
    static constexpr auto fields() { return std::tuple{field{"name", &Port::name}, field{"number", &Port::number}}; }
};

struct Server {
    std::string host;
    std::vector<Port> ports;
    std::optional<std::string> note;
    static constexpr auto fields() {
        return std::tuple{field{"host", &Server::host}, field{"ports", &Server::ports}, field{"note", &Server::note}};
    }
};

struct Custom {
    int a = 0;
    bool secret = false;
};

// Only a is written, under the name "custom", so secret never appears in the output.
void dumpLiteral(quorvane::literalWriter& out, const Custom& custom) {
    out.open("custom");
    out.field("a", custom.a);
    out.close();
}

struct Opaque {
    int hidden = 0;
};

// An enum is shown as its qualified type name with its underlying number, so red becomes
// Colour(2).
enum class Colour : std::uint8_t { red = 2 };

}  // namespace quorvane_literal_probe

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace probe = quorvane_literal_probe;

template <class T>
std::string literalOf(const T& v) {
    literalWriter out;
    out.put(v);
    return out.take();
}

TEST(literalWriter, writesScalarsWithTheirTypes) {
    EXPECT_EQ(literalOf(5), "int32(5)");
    EXPECT_EQ(literalOf(static_cast<std::uint8_t>(7)), "uint8(7)");
    EXPECT_EQ(literalOf(static_cast<std::int64_t>(-3)), "int64(-3)");
    EXPECT_EQ(literalOf(1.5), "double(1.5)");
    EXPECT_EQ(literalOf(true), "true");
    // A printable char is quoted, while a control char shows its code, so '\n' becomes char(10).
    EXPECT_EQ(literalOf('a'), "'a'");
    EXPECT_EQ(literalOf('\n'), "char(10)");
    EXPECT_EQ(literalOf(std::string("say \"hi\"")), R"("say \"hi\"")");
    EXPECT_EQ(literalOf("plain"), R"("plain")");
    EXPECT_EQ(literalOf(1500ms), "duration(1.5s)");
    EXPECT_EQ(literalOf(failure{"boom"}), R"(failure("boom"))");
    EXPECT_EQ(literalOf(probe::Colour::red), "quorvane_literal_probe::Colour(2)");
    EXPECT_EQ(literalOf(std::optional<int>()), "nullopt");
    EXPECT_EQ(literalOf(std::optional<int>(4)), "int32(4)");
    EXPECT_EQ(literalOf(std::shared_ptr<int>()), "nullptr");
    EXPECT_EQ(literalOf(std::make_shared<int>(3)), "&int32(3)");
    // Without fields() or dumpLiteral, a type shows only its qualified name and {...}.
    EXPECT_EQ(literalOf(probe::Opaque{}), "quorvane_literal_probe::Opaque{...}");
}

TEST(literalWriter, writesContainersAndRecordsMemberByMemberNested) {
    EXPECT_EQ(literalOf(std::vector<int>{}), "vector<int32>{}");
    // An empty container stays on one line. Otherwise each element gets its own line with a
    // two-space indent per level and a trailing comma.
    EXPECT_EQ(literalOf(std::vector<int>{1, 2}), "vector<int32>{\n  int32(1),\n  int32(2),\n}");
    EXPECT_EQ(literalOf(std::map<std::string, double>{{"a", 0.5}}), "map<string, double>{\n  \"a\": double(0.5),\n}");
    probe::Server server{"db1", {{"http", 8123}}, std::nullopt};
    EXPECT_EQ(literalOf(server),
              "quorvane_literal_probe::Server{\n"
              "  host: \"db1\",\n"
              "  ports: vector<quorvane_literal_probe::Port>{\n"
              "    quorvane_literal_probe::Port{\n"
              "      name: \"http\",\n"
              "      number: int32(8123),\n"
              "    },\n"
              "  },\n"
              "  note: nullopt,\n"
              "}");
}

TEST(literalWriter, usesATypesOwnLiteralWhereItHasOne) {
    EXPECT_EQ(literalOf(std::vector<probe::Custom>{{1, true}}),
              "vector<quorvane_literal_probe::Custom>{\n  custom{\n    a: int32(1),\n  },\n}");
}

TEST(literalWriter, writesAttributeValuesByKind) {
    value grouped = value::group({{"status", 500}, {"host", "h"}, {"ok", true}});
    EXPECT_EQ(literalOf(grouped), "group{\n  status: int64(500),\n  host: \"h\",\n  ok: true,\n}");
    // Integers stored in a value widen to int64 or uint64, so a uint16_t 9 prints as uint64(9).
    EXPECT_EQ(literalOf(value(std::uint16_t{9})), "uint64(9)");
    EXPECT_EQ(literalOf(anyValue(probe::Custom{2})), "custom{\n  a: int32(2),\n}");
}

TEST(anyValue, keepsACopyThatCanBeRecoveredByType) {
    std::vector<int> numbers{1, 2};
    // anyValue stores a copy, so the later push_back is not seen. get<T> yields null for any other
    // type.
    value held = anyValue(numbers);
    numbers.push_back(3);
    ASSERT_EQ(held.kind(), valueKind::any);
    ASSERT_TRUE(held.asAny().get<std::vector<int>>());
    EXPECT_EQ(held.asAny().get<std::vector<int>>()->size(), 2u);
    EXPECT_EQ(held.asAny().get<std::string>(), nullptr);

    char buffer[] = "scratch";
    // A char* is copied as text, so overwriting the buffer afterwards does not change the held
    // value.
    value text = anyValue(static_cast<char*>(buffer));
    buffer[0] = 'X';
    EXPECT_EQ(text.asAny().text(), R"("scratch")");
}

}  // namespace
}  // namespace quorvane
