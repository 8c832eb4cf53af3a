// Answers of a server whose read limit stops the reading, on the real local server: with read_overflow "break"
// the server answers from the rows it read, and a facet, a count, a chart and a rows page say they were cut
// there (never exact, so the page does not ask again); "throw" fails with the server's text; without a limit,
// or with one the reading stays under, nothing is marked.
#include <gtest/gtest.h>

#include <numeric>

#include "clickhouse/spread.h"
#include "json/binding.h"
#include "kinds_local.h"

namespace tallowmere {
namespace {

// What one configuration does to the asks of one view.
struct limitCase {
    std::string name;
    std::string keys;  // the server's extra configuration (TOML lines)
    bool exactAsk;     // the view asks for exact answers
    std::string failure;  // the server's error name when the asks fail
    bool cut;
};

class readLimitLocal : public kindsLocal {
protected:
    // The view of every row whose id is even: its count reads the rows, not the parts' row counts.
    static Spec view(bool exact, const std::string& sort = "") {
        auto spec = *json::fromJson<Spec>(R"({"server":"local","database":"default","table":"kinds","alias":"k",
            "columns":["k.kind","k.id"],"where":{"op":"group","children":[{"op":"sql","values":["k.id % 2 = 0"]}]},
            "limit":10})");
        spec.exact = exact;
        if (!sort.empty()) spec.sort = std::vector<Sort>{{.key = sort, .descending = true}};
        return spec;
    }
};

constexpr const char* breaking = "    read_rows = \"1000\"\n    read_overflow = \"break\"\n";

// The marks of an answer beside what the case wants; a cut answer never reads as exact.
template <class Answer>
void expectMarked(const Answer& answer, const limitCase& c, const spread& chosen) {
    EXPECT_EQ(answer.cut, c.cut) << json::toJson(answer);
    EXPECT_EQ(answer.exact, !c.cut && chosen.exact()) << json::toJson(answer);
    if (c.cut) {
        EXPECT_LT(answer.share, 1);
    } else {
        EXPECT_EQ(answer.share, chosen.share());
    }
}

TEST_F(readLimitLocal, AFacetACountAndAChartSayTheirReadingWasCut) {
    const limitCase cases[] = {
        {"break, a first ask", breaking, false, "", true},
        {"break, the exact ask", breaking, true, "", true},
        {"break by bytes", "    read_bytes = \"10KiB\"\n    read_overflow = \"break\"\n", true, "", true},
        {"throw", "    read_rows = \"1000\"\n    read_overflow = \"throw\"\n", true, "TOO_MANY_ROWS", false},
        {"break above the table", "    read_rows = \"10000000\"\n    read_overflow = \"break\"\n", true, "", false},
        {"no limit", "", true, "", false},
    };
    ChartSpec chart{.id = "c", .x = "k.kind", .measures = std::vector<Measure>{{.fn = "count"}}};
    std::uint64_t ask = 0;
    for (const limitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = appWith(c.keys);
        Spec spec = view(c.exactAsk);
        auto tally = app->Facet(spec, "k.kind", "", ++ask);
        auto total = app->Count(spec, ++ask);
        auto plot = app->Chart(spec, chart, ++ask);
        if (!c.failure.empty()) {
            for (const auto* failed : {tally ? nullptr : &tally.error(), total ? nullptr : &total.error(),
                                       plot ? nullptr : &plot.error()}) {
                ASSERT_NE(failed, nullptr) << "an ask answered";
                EXPECT_NE(failed->text().find(c.failure), std::string::npos) << failed->text();
            }
            continue;
        }
        ASSERT_TRUE(tally) << tally.error().text();
        ASSERT_TRUE(total) << total.error().text();
        ASSERT_TRUE(plot) << plot.error().text();
        expectMarked(*tally, c, spread{});
        expectMarked(*total, c, spread{});
        expectMarked(*plot, c, spread{});
        // 100,000 even ids, 25,000 of each kind; a cut reading counted fewer.
        std::uint64_t counted = 0;
        for (const Count& count : items(tally->counts)) counted += count.count;
        ASSERT_EQ(items(plot->series).size(), 1u);
        const std::vector<double>& bars = items(items(plot->series).front().values);
        double plotted = std::accumulate(bars.begin(), bars.end(), 0.0);
        if (c.cut) {
            EXPECT_LT(counted, 100000u);
            EXPECT_LT(total->rows, 100000u);
            EXPECT_LT(plotted, 100000);
        } else {
            EXPECT_EQ(counted, 100000u);
            EXPECT_EQ(total->rows, 100000u);
            EXPECT_EQ(plotted, 100000);
        }
    }
}

TEST_F(readLimitLocal, AFirstAnswerFromASpreadThatWasCutIsNeverExact) {
    auto app = appWith(std::string("    big_rows = \"20000\"\n") + breaking);
    auto tally = app->Facet(view(false), "k.kind", "", 1);
    ASSERT_TRUE(tally) << tally.error().text();
    EXPECT_TRUE(tally->cut) << json::toJson(*tally);
    EXPECT_FALSE(tally->exact);
    EXPECT_LT(tally->share, 0.1) << "at most the spread's share";
}

TEST_F(readLimitLocal, ACutReadingWhoseRowsToReadTheServerToldCarriesTheShareRead) {
    auto app = appWith(breaking);
    // A block of rows takes over a second: the server's progress reports tell the rows it had to read.
    Spec slow = *json::fromJson<Spec>(R"({"server":"local","database":"default","table":"kinds","alias":"k",
        "columns":["k.kind"],"where":{"op":"group","children":[{"op":"sql","values":["sleepEachRow(0.00002) = 0"]}]},
        "limit":10,"exact":true})");
    auto tally = app->Facet(slow, "k.kind", "", 1);
    ASSERT_TRUE(tally) << tally.error().text();
    EXPECT_TRUE(tally->cut);
    EXPECT_FALSE(tally->exact);
    EXPECT_GT(tally->share, 0) << json::toJson(*tally);
    EXPECT_LT(tally->share, 1) << json::toJson(*tally);
}

TEST_F(readLimitLocal, ARowsPageReadFromPartOfTheTableSaysSo) {
    struct pageCase {
        std::string keys;
        bool cut;
    };
    const pageCase cases[] = {{breaking, true}, {"", false}};
    std::uint64_t ask = 0;
    for (const pageCase& c : cases) {
        SCOPED_TRACE(c.keys);
        auto app = appWith(c.keys);
        // The highest ids: the whole table's are 199998 down; a cut reading sorts only what it read.
        auto page = app->Rows(view(true, "k.id"), ++ask);
        ASSERT_TRUE(page) << page.error().text();
        EXPECT_EQ(page->cut, c.cut);
        ASSERT_FALSE(items(page->rows).empty());
        bool top = *items(page->rows).front()[1] == "199998";
        EXPECT_EQ(top, !c.cut) << json::toJson(*page);
    }
}

}  // namespace
}  // namespace tallowmere
