/*
 * Builds the name-to-method table of App once and runs its entries by name. bind turns a member
 * pointer into a call that bindCall wraps with argument counting and JSON reading, and makeTable
 * lists every method with its parameter names. findBound searches that table in order, and
 * callBound answers an unknown name with the full list of method names.
 */
#include "app/bound.h"

#include "app/app.h"

namespace tallowmere {

namespace {

// Joins the names with ", ", so an empty list gives an empty text.
std::string listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

template <class R, class... Args>
boundMethod bind(std::string_view name, expected<R> (App::*method)(Args...), std::vector<std::string_view> params) {
    // The parameter types come from the member pointer, so each argument is read into exactly the
    // type the method takes.
    auto call = [method](App& app, auto&... value) { return (app.*method)(value...); };
    return bindCall<R, Args...>(name, call, std::move(params));
}

// Each params list must name every parameter of its method in order, because failure messages
// index it by argument position; the order here is the order names are listed on an unknown
// method.
std::vector<boundMethod> makeTable() {
    return {
        bind("Version", &App::Version, {}),
        bind("Drivers", &App::Drivers, {}),
        bind("Tables", &App::Tables, {"server"}),
        bind("Columns", &App::Columns, {"server"}),
        bind("Rows", &App::Rows, {"spec", "ask"}),
        bind("Count", &App::Count, {"spec", "ask"}),
        bind("Facet", &App::Facet, {"spec", "column", "search", "ask"}),
        bind("Statements", &App::Statements, {"spec"}),
        bind("Paths", &App::Paths, {"server", "database", "table", "column", "ask"}),
        bind("Dialect", &App::Dialect, {"server"}),
        bind("Query", &App::Query, {"server", "database", "statement", "ask"}),
        bind("Chart", &App::Chart, {"spec", "chart", "ask"}),
        bind("Formats", &App::Formats, {"server"}),
        bind("Copy", &App::Copy, {"server", "headers", "names", "raw", "format"}),
        bind("Save", &App::Save, {"spec", "names", "format", "ask"}),
        bind("Stop", &App::Stop, {"purpose", "ask"}),
        bind("Progress", &App::Progress, {}),
        bind("LogsQuery", &App::LogsQuery, {"server", "filter", "ask"}),
        bind("LogsRecords", &App::LogsRecords, {"server", "filter", "ask"}),
        bind("Config", &App::Config, {}),
        bind("AddServer", &App::AddServer, {"name", "server"}),
        bind("SaveServer", &App::SaveServer, {"name", "server"}),
        bind("RemoveServer", &App::RemoveServer, {"name"}),
        bind("SaveViews", &App::SaveViews, {"views"}),
        bind("Views", &App::Views, {}),
        bind("SaveView", &App::SaveView, {"view"}),
        bind("RemoveView", &App::RemoveView, {"view"}),
        bind("OpenFiles", &App::OpenFiles, {"server", "paths"}),
        bind("PickFiles", &App::PickFiles, {"server"}),
        bind("CloseFile", &App::CloseFile, {"server", "table"}),
        bind("Opened", &App::Opened, {}),
    };
}

}  // namespace

error detail::wrongCount(std::string_view method, size_t takes, const std::vector<std::string_view>& params,
                         size_t given) {
    // For example, calling Tables with 2 arguments gives "Tables takes 1 argument (server), not
    // 2".
    return error(fmt::format("{} takes {} argument{} ({}), not {}", method, takes, takes == 1 ? "" : "s",
                             listed(params), given));
}

const std::vector<boundMethod>& boundMethods() {
    // A function-local static is built once, on first use, even when several threads call it at
    // once.
    static const std::vector<boundMethod> table = makeTable();
    return table;
}

const boundMethod* findBound(std::string_view name) {
    // A linear search in table order; the first entry with the name is answered.
    for (const boundMethod& method : boundMethods()) {
        if (method.name == name) return &method;
    }
    return nullptr;
}

expected<std::string> callBound(App& app, std::string_view name, std::span<const std::string_view> args) {
    const boundMethod* method = findBound(name);
    if (!method) {
        std::vector<std::string_view> names;
        for (const boundMethod& known : boundMethods()) names.push_back(known.name);
        // The unknown name is quoted, so control or invalid bytes in it show escaped.
        return fail(fmt::format("no method {}; the methods are {}", quoted(name), listed(names)));
    }
    return method->run(app, args);
}

}  // namespace tallowmere
