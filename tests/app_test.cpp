#include "app/app.h"

#include <gtest/gtest.h>

#include "app/bound.h"
#include "app/drivers.h"
#include "json/binding.h"
#include "log_keeper.h"

namespace tallowmere {
namespace {

// A server kind of the test's own: it answers from memory and waits on its token where told to.
class memorySource : public source {
public:
    expected<std::vector<Column>> columns(const tokenPtr&) override { return std::vector<Column>{}; }
    expected<Total> count(const tokenPtr&, const Spec&) override { return Total{.rows = 7}; }
    expected<Tally> facet(const tokenPtr& ctx, const Spec&, const std::string&, const std::string&) override {
        if (ctx->cancelled()) return std::unexpected(wrap("facet", cancelledByNewerAsk()));
        return Tally{};
    }
    std::string login() const override { return "me @ memory"; }
    std::vector<std::string> ops() const override { return {"=", "in"}; }
    expected<Page> rows(const tokenPtr& ctx, const Spec&) override {
        if (ctx->cancelled()) return std::unexpected(wrap("rows", cancelledByNewerAsk()));
        return Page{};
    }
    expected<std::vector<Table>> tables(const tokenPtr&) override { return std::vector<Table>{{.name = "t"}}; }
};

class memoryConsole : public memorySource, public querying {
public:
    expected<tallowmere::Dialect> dialect(const tokenPtr&) override { return tallowmere::Dialect{}; }
    expected<Answer> query(const tokenPtr& ctx, const std::string&, const std::string&) override {
        held = ctx;
        return Answer{};
    }
    tokenPtr held;
};

// An exporter that keeps the token its save ran under and the token its dialog was opened with.
class memoryExporter : public memorySource, public exporting {
public:
    expected<std::string> copy(const tokenPtr&, const std::vector<Header>&, const std::vector<std::string>&,
                               const std::vector<std::string>&, const std::string&) override {
        return std::string();
    }
    expected<std::vector<Format>> formats(const tokenPtr&) override { return std::vector<Format>{}; }
    expected<std::string> save(const tokenPtr& ctx, const Spec&, const std::vector<std::string>&, const std::string&,
                               const saveDialog& ask) override {
        held = ctx;
        return ask(ctx, saveDialogOptions{});
    }
    tokenPtr held;
};

void install(App& app, std::unordered_map<std::string, std::shared_ptr<source>> servers) {
    app.installServers(Config{.servers = std::map<std::string, ServerConfig>{}}, std::move(servers));
}

TEST(App, VersionAndDriversNeedNoConfiguration) {
    App app;
    EXPECT_EQ(app.Version().value(), "v0.23.5");
    EXPECT_EQ(json::toJson(app.Drivers().value()),
              R"([{"name":"clickhouse","user":true,"views":true},{"name":"typesense","user":false,"views":false},)"
              R"({"name":"local","user":false,"views":true}])");
}

TEST(App, EveryServerCallNamesTheMissingServer) {
    App app;
    Spec spec{.server = "no\"pe"};
    const std::string refused = R"(no server "no\"pe" in the config)";
    EXPECT_EQ(app.Tables("no\"pe").error().text(), refused);
    EXPECT_EQ(app.Rows(spec, 1).error().text(), refused);
    EXPECT_EQ(app.Statements(spec).error().text(), refused);
    EXPECT_EQ(app.Query("no\"pe", "", "SELECT 1", 1).error().text(), refused);
    EXPECT_EQ(app.Chart(spec, ChartSpec{.id = "c"}, 1).error().text(), refused);
}

// Nothing keeps them, so nothing fails in listing them; a save or a removal cannot happen and says why.
TEST(App, WithNoServerKeepingTheSavedViewsTheListIsEmptyAndSavingSaysWhy) {
    App app;
    install(app, {{"local", std::make_shared<memorySource>()}});
    auto listed = app.Views();
    ASSERT_TRUE(listed) << listed.error().text();
    EXPECT_TRUE(listed->empty());
    View view{.id = "v1", .server = "local", .database = "d", .table = "t", .name = "mine", .view = "{}"};
    const std::string why = "no server keeps the saved views; pick one under servers";
    EXPECT_EQ(app.SaveView(view).error().text(), why);
    EXPECT_EQ(app.RemoveView(view).error().text(), why);
}

TEST(App, ARefusedConfigurationAnswersEveryCallTheSame) {
    App app;
    install(app, {{"local", std::make_shared<memorySource>()}});
    app.refuseConfiguration(error("/home/u/.config/tallowmere.toml: unknown keys servers.local.port"));
    app.refuseConfiguration(error("a second failure is not kept"));
    const std::string text = "/home/u/.config/tallowmere.toml: unknown keys servers.local.port";
    EXPECT_EQ(app.Tables("local").error().text(), text);
    EXPECT_EQ(app.Tables("other").error().text(), text);
    EXPECT_EQ(app.Config().error().text(), text);
    EXPECT_EQ(app.Views().error().text(), text);
    EXPECT_EQ(app.Version().value(), "v0.23.5");
}

TEST(App, MissingCapabilitiesAreRefusedByName) {
    App app;
    install(app, {{"search", std::make_shared<memorySource>()}});
    Spec spec{.server = "search"};
    EXPECT_EQ(app.Statements(spec).error().text(), "search has no statements");
    EXPECT_EQ(app.Query("search", "", "SELECT 1", 1).error().text(), "search has no query console");
    EXPECT_EQ(app.Chart(spec, {}, 1).error().text(), "search has no charts");
    EXPECT_EQ(app.Formats("search").error().text(), "search has no export");
    EXPECT_EQ(app.Paths("search", "d", "t", "c", 1).error().text(), "search has no json paths");
    EXPECT_EQ(app.LogsQuery("search", {}, 1).error().text(), "search has no logs");
    EXPECT_EQ(app.Tables("search").value().at(0).name, "t");
}

TEST(App, ARefusedCapabilityStillSupersedesTheOlderAsk) {
    App app;
    auto console = std::make_shared<memoryConsole>();
    install(app, {{"ch", console}, {"search", std::make_shared<memorySource>()}});
    ASSERT_TRUE(app.Query("ch", "", "SELECT 1", 1));
    ASSERT_FALSE(console->held->cancelled());
    EXPECT_FALSE(app.Query("search", "", "SELECT 1", 2));
    EXPECT_TRUE(console->held->cancelled());
}

TEST(App, ASaveRunsUnderItsAskAndIsStoppedByANewerAskOfItsPurpose) {
    App app;
    auto shell = token::background()->derive();
    app.startup(shell);
    tokenPtr dialogToken;
    app.useSaveDialog([&](const tokenPtr& over, const saveDialogOptions&) -> expected<std::string> {
        dialogToken = over;
        return std::string("/tmp/x.tsv");
    });
    auto exporter = std::make_shared<memoryExporter>();
    install(app, {{"ch", exporter}});
    ASSERT_EQ(app.Save(Spec{.server = "ch"}, {}, "TSV", 5).value(), "/tmp/x.tsv");
    EXPECT_EQ(dialogToken, shell) << "the dialog opens over the window, whatever the save's token";
    ASSERT_NE(exporter->held, shell);
    EXPECT_FALSE(exporter->held->cancelled());
    EXPECT_TRUE(app.Stop("save", 5).error().is(cancelledByNewerAsk())) << "a stop older than the save stops nothing";
    EXPECT_FALSE(exporter->held->cancelled());
    ASSERT_TRUE(app.Stop("save", 6));
    EXPECT_TRUE(exporter->held->cancelled());
    EXPECT_FALSE(shell->cancelled());
    EXPECT_FALSE(app.Save(Spec{.server = "ch"}, {}, "TSV", 6)) << "the stop took the ask number";
}

TEST(App, FeaturesFollowTheCapabilitiesASourceImplements) {
    memorySource plain;
    memoryConsole console;
    EXPECT_EQ(json::toJson(featuresOf(plain)),
              R"({"shape":false,"charts":false,"console":false,"export":false,"paths":false,"logs":false,"ops":["=","in"]})");
    EXPECT_TRUE(featuresOf(console).console);
    EXPECT_FALSE(featuresOf(console).shape);
}

TEST(App, ARefusedViewIsLoggedWithItsServerTableAndRemoval) {
    logKeeper kept;
    App app;
    View view{.id = "", .server = "local", .database = "demo", .table = "events", .name = "no id"};
    EXPECT_FALSE(app.SaveView(view));
    EXPECT_FALSE(app.RemoveView(view));
    auto refused = kept.named("view refused");
    ASSERT_EQ(refused.size(), 2u);
    for (size_t i = 0; i < refused.size(); ++i) {
        const auto& one = refused[i];
        auto text = [&](std::string_view key) {
            const quorvane::value* found = logKeeper::attribute(one, key);
            return found && found->kind() == quorvane::valueKind::text ? found->asText() : "(none)";
        };
        EXPECT_EQ(text("scope"), "storeView");
        EXPECT_EQ(text("server"), "local");
        EXPECT_EQ(text("table"), "demo.events");
        EXPECT_EQ(text("name"), "no id");
        EXPECT_EQ(text("error"), "view \"no id\" names no id, no server or no table");
        const quorvane::value* removed = logKeeper::attribute(one, "removed");
        ASSERT_TRUE(removed && removed->kind() == quorvane::valueKind::boolean) << i;
        EXPECT_EQ(removed->asBool(), i == 1);
    }
}

TEST(Drivers, NamesMatchExactly) {
    EXPECT_EQ(driverNamed("clickhouse").value().name, "clickhouse");
    EXPECT_EQ(driverNamed("ClickHouse").error().text(), R"(no driver "ClickHouse")");
    EXPECT_EQ(driverNamed("mysql").error().text(), R"(no driver "mysql")");
}

TEST(Asks, ANewerAskCancelsTheOlderAndAStaleOneIsRefused) {
    asks registry;
    auto shell = token::background();
    auto first = registry.begin(shell, "rows", 1).value();
    auto second = registry.begin(shell, "rows", 2).value();
    EXPECT_TRUE(first->cancelled());
    EXPECT_FALSE(second->cancelled());

    auto stale = registry.begin(shell, "rows", 1);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().text(), "cancelled by a newer ask: ask 1 came after ask 2");
    EXPECT_TRUE(stale.error().is(cancelledByNewerAsk()));
    EXPECT_FALSE(second->cancelled());
    EXPECT_FALSE(registry.begin(shell, "rows", 2));

    auto count = registry.begin(shell, "count", 2).value();  // purposes never affect each other
    EXPECT_FALSE(second->cancelled());
    EXPECT_FALSE(count->cancelled());
    shell->cancel();
    EXPECT_TRUE(second->cancelled());
}

TEST(Asks, APageThatCountsFromOneAgainIsRefusedUntilItPassesTheRecordedNumbers) {
    asks registry;
    auto shell = token::background();
    ASSERT_TRUE(registry.begin(shell, "rows", 40));
    ASSERT_TRUE(registry.begin(shell, "facet-e.city", 3));
    EXPECT_FALSE(registry.begin(shell, "rows", 1));
    EXPECT_FALSE(registry.begin(shell, "rows", 40));
    EXPECT_TRUE(registry.begin(shell, "facet-e.city", 4));
    EXPECT_TRUE(registry.begin(shell, "rows", 41));
}

TEST(Asks, CallsOfOnePurposeOnDifferentServersSupersedeEachOther) {
    App app;
    install(app, {{"a", std::make_shared<memorySource>()}, {"b", std::make_shared<memorySource>()}});
    auto first = app.begin("a", "rows", 5).value();
    auto second = app.begin("b", "rows", 6).value();
    EXPECT_TRUE(first.second->cancelled());
    EXPECT_FALSE(second.second->cancelled());
    EXPECT_EQ(app.Rows(Spec{.server = "a"}, 6).error().text(), "cancelled by a newer ask: ask 6 came after ask 6");
}

TEST(Bound, ArgumentsAreCheckedBeforeTheMethodRuns) {
    App app;
    struct testCase {
        const char* method;
        std::vector<std::string_view> args;
        const char* answer;  // JSON, or the failure text
        bool ok;
    };
    const std::vector<testCase> cases = {
        {"Version", {}, R"("v0.23.5")", true},
        {"Version", {"1"}, "Version takes 0 arguments (), not 1", false},
        {"Tables", {}, "Tables takes 1 argument (server), not 0", false},
        {"Tables", {R"("nope")"}, R"(no server "nope" in the config)", false},
        {"Tables", {"nope"}, "Tables: argument 1 (server): not JSON: ", false},
        {"Tables", {"7"}, "Tables: argument 1 (server): expected a text, found a number 7", false},
        {"Rows", {R"({"server":"x"})", "-1"}, "Rows: argument 2 (ask): expected a whole number from 0, found a number -1", false},
        {"Rows", {R"({"where":{"children":3}})", "1"}, "Rows: argument 1 (spec): where.children: expected a list, found a number", false},
        {"Count", {"null", "1"}, R"(no server "" in the config)", false},
        {"SaveView", {"[]"}, "SaveView: argument 1 (view): expected an object, found a list", false},
        {"Nope", {}, R"(no method "Nope"; the methods are Version, Drivers, Tables, )", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto answer = callBound(app, c.method, c.args);
        ASSERT_EQ(answer.has_value(), c.ok) << (answer ? *answer : answer.error().text());
        std::string text = answer ? *answer : answer.error().text();
        EXPECT_EQ(text.substr(0, std::string_view(c.answer).size()), c.answer);
    }
}

TEST(Bound, EveryMethodOfTheApplicationIsBound) {
    std::vector<std::string_view> names;
    for (const auto& method : boundMethods()) names.push_back(method.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "Version", "Drivers", "Tables", "Columns", "Rows", "Count", "Facet", "Statements", "Paths",
                         "Dialect", "Query", "Chart", "Formats", "Copy", "Save", "Stop", "Progress", "LogsQuery",
                         "LogsRecords", "Config", "AddServer", "SaveServer", "RemoveServer", "SaveViews", "Views",
                         "SaveView", "RemoveView", "OpenFiles", "PickFiles", "CloseFile", "Opened"}));
    EXPECT_EQ(findBound("Facet")->params, (std::vector<std::string_view>{"spec", "column", "search", "ask"}));
    EXPECT_EQ(findBound("Save")->params, (std::vector<std::string_view>{"spec", "names", "format", "ask"}));
}

}  // namespace
}  // namespace tallowmere
