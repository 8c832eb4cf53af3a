// Feeds any bytes to the record reader: it answers a record or a failure text, never crashes.
#include <cstdio>

#include "core/records.h"
#include "fuzz_driver.h"
#include "json/binding.h"

namespace {

// Fails hard in two cases: a refusal with an empty text, or a read value whose JSON does not read
// back to the same JSON.
template <class T>
void readAndWrite(std::string_view input) {
    auto read = tallowmere::json::fromJson<T>(input);
    if (!read) {
        // A refusal must always explain itself; an empty failure text counts as a crash.
        if (read.error().text().empty()) std::abort();
        return;
    }
    // Whatever was read writes back to JSON that reads again to the same text.
    std::string written = tallowmere::json::toJson(*read);
    auto again = tallowmere::json::fromJson<T>(written);
    // Comparing the second write with the first catches any field that is lost or changed between
    // writing and reading.
    if (!again || tallowmere::json::toJson(*again) != written) {
        std::fprintf(stderr, "round trip changed: %s\n", written.c_str());
        std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    fuzzing::budget limits;
    // A first argument, if given, sets the time budget in seconds; the other limits keep their
    // defaults.
    if (argc > 1) limits.time = std::chrono::seconds(std::atoi(argv[1]));
    // Seeds shaped like each record type read below, plus bare JSON values, so mutations begin
    // near inputs that are valid.
    std::vector<std::string> seeds = {
        R"({"server":"s","database":"d","table":"t","alias":"e","joins":[{"kind":"left","database":"d","table":"u","alias":"u","on":[{"left":"e.id","right":"u.id"}]}],"columns":["e.a"],"search":"x","where":{"op":"group","any":false,"children":[{"op":"=","ref":"e.a","values":["1"]},{"op":"group","any":true,"children":[]}]},"in":{"e.a":[null,"x"]},"out":{},"group":["e.a"],"measures":[{"fn":"count","ref":""}],"sort":[{"key":"e.a","descending":true}],"limit":100,"offset":0})",
        R"({"views":{"server":"a","password":"p"},"servers":{"a":{"driver":"clickhouse","url":"http://h","user":"u","password":"$X","login":"l","features":{"shape":true,"ops":["="]}}}})",
        R"({"headers":[{"key":"0","name":"n","type":"UInt8","kind":"number"}],"rows":[["1",null]],"raw":["{}"]})",
        R"({"records":[],"facets":{"level":[{"value":"INFO","count":4}]}})",
        "[]", "null", "{}", "\"text\"", "0",
    };
    std::uint64_t runs = fuzzing::run(
        [](std::string_view input) {
            readAndWrite<tallowmere::Spec>(input);
            readAndWrite<tallowmere::Config>(input);
            readAndWrite<tallowmere::Page>(input);
            readAndWrite<tallowmere::LogsResult>(input);
        },
        seeds, limits);
    std::printf("fuzz_records: %llu inputs, no crash\n", static_cast<unsigned long long>(runs));
    return 0;
}
