// The Typesense kind against the stand-in: the requests it sends, the answers it reads, and its failures.
#include "typesense/typesense.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "http/http_client.h"
#include "clickhouse/loopback_server.h"
#include "typesense/books.h"
#include "typesense/standin_fixture.h"

namespace tallowmere {
namespace {

using testing::booksView;

class typesenseKind : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = testing::startStandin().release(); }
    static void TearDownTestSuite() { delete standin_; }
    void SetUp() override { standin_->forget(); }

    // The key travels through the environment because the password is the $TS_TEST_KEY reference;
    // an empty key makes later calls fail with "server ts has no key" before any request is sent.
    static std::shared_ptr<source> server(const std::string& url, const std::string& key = testing::standinKey) {
        ::setenv("TS_TEST_KEY", key.c_str(), 1);
        auto built = newTypesense(http_, "ts", ServerConfig{.driver = "typesense", .url = url, .password = "$TS_TEST_KEY"});
        EXPECT_TRUE(built) << built.error().text();
        return *built;
    }
    static std::shared_ptr<source> standin() { return server(standin_->url()); }

    static std::vector<standin::seenRequest> searches() {
        std::vector<standin::seenRequest> found;
        for (const auto& seen : standin_->requests()) {
            if (seen.path.ends_with("/documents/search")) found.push_back(seen);
        }
        return found;
    }

    // Returns the cells of one column, one per row.
    static std::vector<cell> column(const Page& page, size_t index) {
        std::vector<cell> cells;
        for (const auto& row : items(page.rows)) cells.push_back(row.at(index));
        return cells;
    }

    static inline standin::server* standin_ = nullptr;
    // One client is shared by every kind the tests build.
    static inline std::shared_ptr<httpClient> http_ = std::make_shared<httpClient>();
    tokenPtr ctx_ = token::background();
};

TEST_F(typesenseKind, RequestsAreGetsWithTheKeyHeaderAndSortedFormEncodedParameters) {
    auto kind = server(standin_->url() + "/");  // one trailing slash is dropped
    ASSERT_TRUE(kind->tables(ctx_));
    // The last request recorded is the collections listing.
    auto listing = standin_->requests().back();
    EXPECT_EQ(listing.method, "GET");
    EXPECT_EQ(listing.path, "/collections");
    EXPECT_TRUE(listing.questionMark) << "the ? is written without parameters too";
    EXPECT_EQ(listing.query, "");
    EXPECT_EQ(listing.header("X-TYPESENSE-API-KEY"), testing::standinKey);
    EXPECT_EQ(listing.body, "");
    // Only these three headers may be sent.
    for (const auto& [name, value] : listing.headers) {
        EXPECT_TRUE(name == "Host" || name == "Accept" || name == "X-TYPESENSE-API-KEY") << name << ": " << value;
    }

    standin_->forget();
    auto rows = kind->rows(ctx_, booksView(R"("columns":["b.title"],"search":"harbour light","limit":5,
        "where":{"op":"=","ref":"b.shelf","values":["a, b"]},"sort":[{"key":"b.year","descending":true}])"));
    ASSERT_TRUE(rows) << rows.error().text();
    auto sent = standin_->requests();
    // The schema is read first, then a single search is sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/collections/books");
    EXPECT_EQ(sent[1].path, "/collections/books/documents/search");
    // Parameters are sorted by name and form-encoded: ':' as %3A, '=' as %3D, backtick as %60, ','
    // as %2C and space as '+'. The shelf value goes inside backticks, query_by names only the
    // shown title, and per_page is 250 although the limit is 5.
    EXPECT_EQ(sent[1].query,
              "filter_by=shelf%3A%3D%60a%2C+b%60&page=1&per_page=250&q=harbour+light&query_by=title&sort_by=year%3Adesc");
}

// Collections become tables in collection order, with their document counts as rows. Only
// top-level fields become columns, so publisher is one json column and publisher.city is none. id
// comes first, and string, string[] and bool fields read as category.
TEST_F(typesenseKind, CollectionsAreTablesAndTheirTopLevelFieldsColumnsWithIdFirst) {
    auto kind = standin();
    auto tables = kind->tables(ctx_);
    ASSERT_TRUE(tables) << tables.error().text();
    EXPECT_EQ(json::toJson(*tables),
              R"([{"database":"","name":"books","engine":"collection","rows":6,"bytes":null,"sort":null},)"
              R"({"database":"","name":"reading list","engine":"collection","rows":1,"bytes":null,"sort":null},)"
              R"({"database":"","name":"numbers","engine":"collection","rows":600,"bytes":null,"sort":null}])");
    auto columns = kind->columns(ctx_);
    ASSERT_TRUE(columns) << columns.error().text();
    std::vector<std::string> listed;
    for (const Column& one : *columns) {
        // Each column is written as table.name, type, kind and facet, so that one comparison
        // covers them all.
        listed.push_back(fmt::format("{}.{} {} {}{}", one.table, one.name, one.type, one.kind, one.facet ? " facet" : ""));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{
                          "books.id string category", "books.title string category",
                          "books.authors string[] category facet", "books.year int32 number facet",
                          "books.price float number", "books.in_stock bool category facet", "books.isbn int64 number",
                          "books.publisher object json", "books.shelf string category facet",
                          "reading list.id string category", "reading list.note string category",
                          "numbers.id string category", "numbers.n int32 number facet",
                          "numbers.label string category facet"}));
}

// Showing id must not put it into query_by: the search goes to title alone and finds books 1 and
// 2.
TEST_F(typesenseKind, ADefaultViewShowingIdSearchesItsTextFields) {
    // Typesense refuses a query_by naming id, which is in no schema.
    auto refused = standin::search(*standin::readDataSet(testing::standinDataSet())->begin(),
                                   {{"q", "harbour"}, {"query_by", "id,title"}});
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, R"({"message":"Could not find a field named `id` in the schema."})");

    auto page = standin()->rows(ctx_, booksView(R"("columns":["b.id","b.title"],"search":"harbour","limit":10)"));
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(column(*page, 0), (std::vector<cell>{"1", "2"}));
    EXPECT_EQ(searches().back().parameters.at("query_by"), "title");
}

// 9007199254740993 and 9007199254740992 are the same double, yet each filter finds only the book
// it names, so the value must travel as its exact digits; an in list is sent as isbn:=[...].
TEST_F(typesenseKind, WholeNumbersAbove2To53FilterTheDocumentsTheyName) {
    auto kind = standin();
    auto page = kind->rows(ctx_, booksView(R"("columns":["b.id","b.isbn"],"limit":10,
        "where":{"op":"=","ref":"b.isbn","values":["9007199254740993"]})"));
    ASSERT_TRUE(page) << page.error().text();
    // The cell holds the exact digits, not a rounded double.
    EXPECT_EQ(*page->rows, (std::vector<std::vector<cell>>{{"1", "9007199254740993"}}));
    auto other = kind->count(ctx_, booksView(R"("where":{"op":"in","ref":"b.isbn","values":["9007199254740992"]})"));
    ASSERT_TRUE(other) << other.error().text();
    EXPECT_EQ(other->rows, 1u);
    EXPECT_EQ(searches().back().parameters.at("filter_by"), "isbn:=[9007199254740992]");
}

// A nested field's cell is its value, and the whole object is shown as JSON.
TEST_F(typesenseKind, ShownNestedFieldsGiveTheirCells) {
    auto page = standin()->rows(ctx_, booksView(R"("columns":["b.id","b.publisher.city","b.publisher"],"limit":2)"));
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(*page->rows, (std::vector<std::vector<cell>>{{"1", "Bergen", R"({"city":"Bergen","name":"Gull"})"},
                                                           {"2", "Bergen", R"({"city":"Bergen","name":"Gull"})"}}));
    // raw keeps one entry for each row shown.
    EXPECT_EQ(items(page->raw).size(), 2u);
    EXPECT_EQ(json::toJson(page->headers->at(1)),
              R"({"key":"b.publisher.city","name":"publisher.city","type":"string","kind":"category"})");
}

// Each value must reach filter_by only inside its quoting, so operators, commas and parentheses in
// it cannot widen the filter; "x || id:!=0" matches nothing rather than every book. Only
// filter_by, page, per_page and q are sent, since nothing is searched by text.
TEST_F(typesenseKind, HostileValuesStayInsideTheirQuotingAndMatchOnlyThemselves) {
    struct hostile {
        std::string where;
        std::vector<cell> ids;
    };
    const std::vector<hostile> rows{
        {R"~({"op":"=","ref":"b.title","values":["Salt, Wind && Rain || (Storms)"]})~", {"3"}},
        {R"({"op":"in","ref":"b.shelf","values":["a, b","(x) && y"]})", {"3", "5"}},
        {R"({"op":"not in","ref":"b.shelf","values":["a, b","(x) && y","A","B"]})", {"6"}},
        {R"({"op":"=","ref":"b.title","values":["x || id:!=0"]})", {}},
        {R"({"op":"=","ref":"b.title","values":["x) || (title:Lanterns"]})", {}},
        {R"({"op":"contains","ref":"b.title","values":["wind && rain"]})", {"3"}},
    };
    auto kind = standin();
    for (const hostile& row : rows) {
        standin_->forget();
        auto page = kind->rows(ctx_, booksView(R"("columns":["b.id"],"limit":10,"where":)" + row.where));
        ASSERT_TRUE(page) << row.where << ": " << page.error().text();
        EXPECT_EQ(column(*page, 0), row.ids) << row.where;
        auto sent = searches();
        ASSERT_EQ(sent.size(), 1u);
        std::vector<std::string> names;
        for (const auto& [name, value] : sent[0].parameters) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"filter_by", "page", "per_page", "q"})) << row.where;
    }
    // A field name cannot be hostile: it must be one of the collection's.
    auto refused = kind->rows(ctx_, booksView(R"("columns":["b.id"],"limit":1,
        "where":{"op":"=","ref":"b.title:=x || id","values":["y"]})"));
    ASSERT_FALSE(refused);
    // The kind refuses the unknown name itself, quoting the field as given after the alias.
    EXPECT_EQ(refused.error().text(), "books has no field title:=x || id");
}

// An offset and a limit asked of the numbers collection, and the searches and rows that must
// follow.
struct pagingCase {
    std::int64_t offset;
    std::int64_t limit;
    std::vector<std::string> pages;  // the page parameter of each search sent
    std::int64_t first;              // n of the first row
    size_t rows;
};

// The numbers collection, sorted by n, is read with per_page 250, and only the pages that hold
// offset through offset + limit - 1 are asked for. For 249 + 2, rows 249 and 250 lie on pages 1
// and 2; for 500 + 300, page 3 holds only 500..599, so 100 rows come back; for 700 + 5, page 3 is
// asked for and is empty; a limit of 0 sends no search.
TEST_F(typesenseKind, RowsAreReadInPagesOf250) {
    const std::vector<pagingCase> cases{
        {260, 10, {"2"}, 260, 10},     {0, 300, {"1", "2"}, 0, 300}, {0, 250, {"1"}, 0, 250},
        {249, 2, {"1", "2"}, 249, 2},  {500, 300, {"3"}, 500, 100},  {700, 5, {"3"}, 0, 0},
        {0, 0, {}, 0, 0},
    };
    auto kind = standin();
    for (const pagingCase& row : cases) {
        standin_->forget();
        // The sort on t.n makes row i hold n = i, so the first and last rows check the offset.
        auto page = kind->rows(ctx_, Spec{.table = "numbers", .alias = "t", .columns = std::vector<std::string>{"t.n"},
                                          .sort = std::vector<Sort>{{"t.n", false}}, .limit = row.limit,
                                          .offset = row.offset});
        ASSERT_TRUE(page) << page.error().text();
        std::vector<std::string> pages;
        for (const auto& sent : searches()) {
            pages.push_back(sent.parameters.at("page"));
            EXPECT_EQ(sent.parameters.at("per_page"), "250");
        }
        EXPECT_EQ(pages, row.pages) << row.offset << "+" << row.limit;
        ASSERT_EQ(items(page->rows).size(), row.rows) << row.offset << "+" << row.limit;
        if (row.rows > 0) {
            EXPECT_EQ(page->rows->front().front(), std::to_string(row.first));
            EXPECT_EQ(page->rows->back().front(), std::to_string(row.first + std::int64_t(row.rows) - 1));
        }
    }
}

// A count asks for per_page 0 and reads found. Facets come from the search answer: counts over all
// matches, ordered by count with ties in name order, and a facet prefix is sent as facet_query
// "field:prefix" next to the filter.
TEST_F(typesenseKind, CountsAndFacetsComeFromTheSearchAnswer) {
    auto kind = standin();
    auto count = kind->count(ctx_, booksView(R"("where":{"op":">=","ref":"b.year","values":["2005"]})"));
    ASSERT_TRUE(count) << count.error().text();
    EXPECT_EQ(count->rows, 4u);
    EXPECT_EQ(searches().back().parameters.at("per_page"), "0");

    auto authors = kind->facet(ctx_, booksView(R"("in":{"b.authors":["Ada Stone"]})"), "b.authors", "");
    ASSERT_TRUE(authors) << authors.error().text();
    EXPECT_EQ(json::toJson(*authors), R"({"counts":[{"value":"Ada Stone","count":2},{"value":"Ben Marsh","count":2},)"
                                      R"({"value":"Cora Vale","count":1},{"value":"Dan Reed","count":1}],"values":4,"exact":true,"share":1,"cut":false})");
    auto narrowed = kind->facet(ctx_, booksView(R"("in":{"b.year":["2010"]})"), "b.authors", "be");
    ASSERT_TRUE(narrowed) << narrowed.error().text();
    EXPECT_EQ(json::toJson(*narrowed), R"({"counts":[{"value":"Ben Marsh","count":1}],"values":1,"exact":true,"share":1,"cut":false})");
    auto sent = searches().back().parameters;
    EXPECT_EQ(sent.at("facet_query"), "authors:be");
    EXPECT_EQ(sent.at("filter_by"), "year:=[2010]");
    auto years = kind->facet(ctx_, booksView(""), "b.year", "");
    ASSERT_TRUE(years) << years.error().text();
    EXPECT_EQ(years->counts->front().value, "2010");
    // Five distinct years, with 2010 first.
    EXPECT_EQ(years->values, 5u);
}

// A name with a space is percent-encoded as one path segment. A name holding slashes also stays
// one segment, so it cannot reach the search path and gets the server's 404.
TEST_F(typesenseKind, ACollectionNameIsOnePathSegment) {
    auto kind = standin();
    auto page = kind->rows(ctx_, Spec{.table = "reading list", .alias = "r",
                                      .columns = std::vector<std::string>{"r.note"}, .limit = 5});
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(*page->rows, (std::vector<std::vector<cell>>{{"start with harbour books"}}));
    EXPECT_EQ(searches().back().path, "/collections/reading%20list/documents/search");
    auto missing = kind->count(ctx_, Spec{.table = "books/documents/search", .alias = "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "typesense returned 404: Not Found");
}

// Each spec is refused by the kind itself, which the empty search log confirms.
TEST_F(typesenseKind, RefusalsBeforeAnySearchIsSent) {
    const std::vector<std::pair<Spec, std::string>> rows{
        {booksView(R"("limit":-1)"), "page of -1 rows from 0 is no page"},
        {booksView(R"("limit":5,"offset":-250)"), "page of 5 rows from -250 is no page"},
        {booksView(R"("columns":["b.nope"],"limit":1)"), "books has no field nope"},
        {booksView(R"("limit":1,"where":{"op":"like","ref":"b.title","values":["x"]})"), "typesense cannot filter by like"},
    };
    auto kind = standin();
    for (const auto& [spec, failure] : rows) {
        standin_->forget();
        auto page = kind->rows(ctx_, spec);
        ASSERT_FALSE(page) << failure;
        EXPECT_EQ(page.error().text(), failure);
        EXPECT_TRUE(searches().empty()) << failure;
    }
}

TEST_F(typesenseKind, FailuresOfTheServerAndTheConnection) {
    auto wrongKey = server(standin_->url(), "not the key")->tables(ctx_);
    ASSERT_FALSE(wrongKey);
    EXPECT_EQ(wrongKey.error().text(),
              "typesense returned 401: Forbidden - a valid `x-typesense-api-key` header must be sent.");

    standin_->forget();
    auto noKey = server(standin_->url(), "")->rows(ctx_, booksView(R"("limit":1)"));
    ASSERT_FALSE(noKey);
    EXPECT_EQ(noKey.error().text(), "server ts has no key");
    EXPECT_TRUE(standin_->requests().empty());

    auto down = testing::startStandin();
    std::string downUrl = down->url();
    down.reset();
    auto unreachable = server(downUrl)->count(ctx_, booksView(""));
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().text().starts_with("typesense request failed: ")) << unreachable.error().text();

    auto cancelled = token::background();
    cancelled->cancel();
    auto superseded = standin()->tables(cancelled);
    ASSERT_FALSE(superseded);
    EXPECT_TRUE(superseded.error().is(cancelledByNewerAsk())) << superseded.error().text();
}

// A loopback server answers with a scripted status and body. A 200 that is not JSON, or whose
// members have the wrong types, fails decoding; other statuses report the message member, or else
// the trimmed body, which may be empty.
TEST_F(typesenseKind, AnswersThatAreNotTheAskedRecord) {
    struct scripted {
        int status;
        std::string body;
        std::string failure;
    };
    const std::vector<scripted> rows{
        {200, "<html>hello</html>", "decoding typesense's answer: not JSON: "},
        {200, R"({"found":"many"})", "decoding typesense's answer: "},
        {503, "", "typesense returned 503: "},
        {503, "  upstream busy \n", "typesense returned 503: upstream busy"},
        {500, R"({"message":"Internal error"})", "typesense returned 500: Internal error"},
        {404, R"({"message":"Not Found"})", "typesense returned 404: Not Found"},
    };
    for (const scripted& row : rows) {
        testing::loopbackServer fake([&](testing::loopbackServer&, int socket, const testing::loopbackServer::request&) {
            testing::loopbackServer::send(socket, testing::loopbackServer::answer(row.status, row.body));
            return true;
        });
        auto count = server(fake.url())->count(ctx_, Spec{.table = "t", .alias = "t"});
        ASSERT_FALSE(count) << row.body;
        EXPECT_TRUE(count.error().text().starts_with(row.failure)) << count.error().text();
        // For statuses other than 200 the whole text is known; decoding failures are checked only
        // by prefix, since their detail follows.
        if (row.status != 200) {
            EXPECT_EQ(count.error().text(), row.failure);
        }
    }
}

}  // namespace
}  // namespace tallowmere
