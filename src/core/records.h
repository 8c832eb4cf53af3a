// The records that cross between the page and the backend, with their JSON member names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tallowmere {

// A list that may be absent: absent reads from and writes as JSON null; consumers treat it as empty.
template <class T>
using list = std::optional<std::vector<T>>;

// A map that may be absent, written in ascending key order.
template <class V>
using dict = std::optional<std::map<std::string, V>>;

// The items of a possibly absent list or map (empty when absent).
template <class C>
const C& items(const std::optional<C>& maybe) {
    static const C empty{};
    return maybe ? *maybe : empty;
}

// One member of a record's JSON form: its member name and the field it binds.
template <class R, class T>
struct field {
    const char* name;
    T R::*member;
};

// A text or null.
using cell = std::optional<std::string>;

struct Pair {
    std::string left;
    std::string right;
    static constexpr auto fields() { return std::tuple{field{"left", &Pair::left}, field{"right", &Pair::right}}; }
};

struct Join {
    std::string kind;
    std::string database;
    std::string table;
    std::string alias;
    list<Pair> on;
    static constexpr auto fields() {
        return std::tuple{field{"kind", &Join::kind}, field{"database", &Join::database}, field{"table", &Join::table},
                          field{"alias", &Join::alias}, field{"on", &Join::on}};
    }
};

struct Condition {
    std::string op;
    std::string ref;
    list<std::string> values;
    bool any = false;
    list<Condition> children;
    static constexpr auto fields() {
        return std::tuple{field{"op", &Condition::op}, field{"ref", &Condition::ref},
                          field{"values", &Condition::values}, field{"any", &Condition::any},
                          field{"children", &Condition::children}};
    }
};

struct Measure {
    std::string fn;
    std::string ref;
    static constexpr auto fields() { return std::tuple{field{"fn", &Measure::fn}, field{"ref", &Measure::ref}}; }
};

struct Sort {
    std::string key;
    bool descending = false;
    static constexpr auto fields() {
        return std::tuple{field{"key", &Sort::key}, field{"descending", &Sort::descending}};
    }
};

// One view of a table.
struct Spec {
    std::string server;
    std::string database;
    std::string table;
    std::string alias;
    list<Join> joins;
    list<std::string> columns;
    std::string search;
    Condition where;
    dict<std::vector<cell>> in;
    dict<std::vector<cell>> out;
    list<std::string> group;
    list<Measure> measures;
    list<Sort> sort;
    std::int64_t limit = 0;
    std::int64_t offset = 0;
    bool exact = false;  // answer exactly at once, with no bounded first answer however big the table
    static constexpr auto fields() {
        return std::tuple{field{"server", &Spec::server},   field{"database", &Spec::database},
                          field{"table", &Spec::table},     field{"alias", &Spec::alias},
                          field{"joins", &Spec::joins},     field{"columns", &Spec::columns},
                          field{"search", &Spec::search},   field{"where", &Spec::where},
                          field{"in", &Spec::in},           field{"out", &Spec::out},
                          field{"group", &Spec::group},     field{"measures", &Spec::measures},
                          field{"sort", &Spec::sort},       field{"limit", &Spec::limit},
                          field{"offset", &Spec::offset},   field{"exact", &Spec::exact}};
    }
};

struct ChartSpec {
    std::string id;
    std::string x;
    list<Measure> measures;
    std::string split;
    std::string period;
    static constexpr auto fields() {
        return std::tuple{field{"id", &ChartSpec::id}, field{"x", &ChartSpec::x},
                          field{"measures", &ChartSpec::measures}, field{"split", &ChartSpec::split},
                          field{"period", &ChartSpec::period}};
    }
};

struct LogsFilter {
    std::string period;
    std::string search;
    dict<std::vector<std::string>> in;
    dict<std::vector<std::string>> out;
    list<std::string> dimensions;
    std::string before;
    std::string after;
    static constexpr auto fields() {
        return std::tuple{field{"period", &LogsFilter::period}, field{"search", &LogsFilter::search},
                          field{"in", &LogsFilter::in},         field{"out", &LogsFilter::out},
                          field{"dimensions", &LogsFilter::dimensions}, field{"before", &LogsFilter::before},
                          field{"after", &LogsFilter::after}};
    }
};

// A page's column; also an argument of `Copy`.
struct Header {
    std::string key;
    std::string name;
    std::string type;
    std::string kind;
    static constexpr auto fields() {
        return std::tuple{field{"key", &Header::key}, field{"name", &Header::name}, field{"type", &Header::type},
                          field{"kind", &Header::kind}};
    }
};

struct Page {
    list<Header> headers;
    list<std::vector<cell>> rows;
    list<std::string> raw;
    bool cut = false;  // read from part of the table, stopped at the server's read limit: a sort is of that part
    static constexpr auto fields() {
        return std::tuple{field{"headers", &Page::headers}, field{"rows", &Page::rows}, field{"raw", &Page::raw},
                          field{"cut", &Page::cut}};
    }
};

struct Table {
    std::string database;
    std::string name;
    std::string engine;
    std::optional<double> rows;
    std::optional<double> bytes;
    list<std::string> sort;  // the columns of the sort key, in order, when the key is plain columns
    static constexpr auto fields() {
        return std::tuple{field{"database", &Table::database}, field{"name", &Table::name},
                          field{"engine", &Table::engine}, field{"rows", &Table::rows},
                          field{"bytes", &Table::bytes},       field{"sort", &Table::sort}};
    }
};

struct Column {
    std::string database;
    std::string table;
    std::string name;
    std::string type;
    std::string kind;
    bool facet = false;
    static constexpr auto fields() {
        return std::tuple{field{"database", &Column::database}, field{"table", &Column::table},
                          field{"name", &Column::name},         field{"type", &Column::type},
                          field{"kind", &Column::kind},         field{"facet", &Column::facet}};
    }
};

struct Count {
    cell value;
    std::uint64_t count = 0;
    static constexpr auto fields() { return std::tuple{field{"value", &Count::value}, field{"count", &Count::count}}; }
};

struct Tally {
    list<Count> counts;
    std::uint64_t values = 0;
    bool exact = true;  // false for a first answer from a spread of the rows, scaled up, or a cut one
    double share = 1;   // the share of the view's rows the answer was counted from; 0 when not known
    bool cut = false;   // the server stopped reading at its read limit: counted from the rows read before
    static constexpr auto fields() {
        return std::tuple{field{"counts", &Tally::counts}, field{"values", &Tally::values},
                          field{"exact", &Tally::exact}, field{"share", &Tally::share}, field{"cut", &Tally::cut}};
    }
};

// The number of rows (or groups) of a view.
struct Total {
    std::uint64_t rows = 0;
    bool exact = true;
    double share = 1;
    bool cut = false;  // as a Tally's
    static constexpr auto fields() {
        return std::tuple{field{"rows", &Total::rows}, field{"exact", &Total::exact}, field{"share", &Total::share},
                          field{"cut", &Total::cut}};
    }
};

struct Answer {
    Page page;
    bool capped = false;
    std::uint64_t written = 0;
    static constexpr auto fields() {
        return std::tuple{field{"page", &Answer::page}, field{"capped", &Answer::capped},
                          field{"written", &Answer::written}};
    }
};

struct Dialect {
    list<std::string> keywords;
    list<std::string> functions;
    list<std::string> types;
    static constexpr auto fields() {
        return std::tuple{field{"keywords", &Dialect::keywords}, field{"functions", &Dialect::functions},
                          field{"types", &Dialect::types}};
    }
};

struct Format {
    std::string name;
    list<std::string> aliases;
    bool text = false;
    static constexpr auto fields() {
        return std::tuple{field{"name", &Format::name}, field{"aliases", &Format::aliases},
                          field{"text", &Format::text}};
    }
};

struct Series {
    std::string name;
    list<double> values;
    static constexpr auto fields() {
        return std::tuple{field{"name", &Series::name}, field{"values", &Series::values}};
    }
};

struct Plot {
    std::string kind;
    std::string bucket;
    list<std::string> labels;
    list<Series> series;
    bool exact = true;
    double share = 1;
    bool cut = false;  // as a Tally's
    static constexpr auto fields() {
        return std::tuple{field{"kind", &Plot::kind},     field{"bucket", &Plot::bucket},
                          field{"labels", &Plot::labels}, field{"series", &Plot::series},
                          field{"exact", &Plot::exact},   field{"share", &Plot::share},
                          field{"cut", &Plot::cut}};
    }
};

struct LogsRecord {
    std::string stream;
    std::string ts;
    std::string inserted_at;
    std::string level;
    std::string scope;
    std::string log;
    std::string attrs;
    static constexpr auto fields() {
        return std::tuple{field{"stream", &LogsRecord::stream}, field{"ts", &LogsRecord::ts},
                          field{"inserted_at", &LogsRecord::inserted_at}, field{"level", &LogsRecord::level},
                          field{"scope", &LogsRecord::scope},   field{"log", &LogsRecord::log},
                          field{"attrs", &LogsRecord::attrs}};
    }
};

struct LogsCount {
    std::string value;
    std::uint32_t count = 0;
    static constexpr auto fields() {
        return std::tuple{field{"value", &LogsCount::value}, field{"count", &LogsCount::count}};
    }
};

struct LogsResult {
    list<LogsRecord> records;
    dict<std::vector<LogsCount>> facets;
    static constexpr auto fields() {
        return std::tuple{field{"records", &LogsResult::records}, field{"facets", &LogsResult::facets}};
    }
};

struct View {
    std::string id;
    std::string server;
    std::string database;
    std::string table;
    std::string name;
    std::string view;
    static constexpr auto fields() {
        return std::tuple{field{"id", &View::id},       field{"server", &View::server}, field{"database", &View::database},
                          field{"table", &View::table}, field{"name", &View::name},     field{"view", &View::view}};
    }
};

struct Features {
    bool shape = false;
    bool charts = false;
    bool console = false;
    bool exportable = false;  // member "export"
    bool paths = false;
    bool logs = false;
    list<std::string> ops;
    static constexpr auto fields() {
        return std::tuple{field{"shape", &Features::shape},     field{"charts", &Features::charts},
                          field{"console", &Features::console}, field{"export", &Features::exportable},
                          field{"paths", &Features::paths},     field{"logs", &Features::logs},
                          field{"ops", &Features::ops}};
    }
};

// A configured server as written in the file; `login` and `features` are computed, never read.
struct ServerConfig {
    std::string driver;
    std::string url;
    std::string user;
    std::string password;
    std::string budget;  // what one answer may hold in memory, as "64MiB"; empty for the default
    // Bounds of the server's work for one ask of the table browser, each empty for none: rows read, bytes read
    // (a size as "50GiB"), and what the server does past them, "throw" (the default) or "break".
    std::string readRows;
    std::string readBytes;
    std::string readOverflow;
    // From how many rows to read on a view's asks first answer from a spread of the rows; empty for the default.
    std::string bigRows;
    std::string folder;  // a local server's data folder; empty for the default one
    std::string demo;    // "yes": a local server that loads the demo data on its first start
    std::string login;
    Features features;
    static constexpr auto fields() {
        return std::tuple{field{"driver", &ServerConfig::driver},     field{"url", &ServerConfig::url},
                          field{"user", &ServerConfig::user},         field{"password", &ServerConfig::password},
                          field{"budget", &ServerConfig::budget},     field{"read_rows", &ServerConfig::readRows},
                          field{"read_bytes", &ServerConfig::readBytes},
                          field{"read_overflow", &ServerConfig::readOverflow},
                          field{"big_rows", &ServerConfig::bigRows},  field{"folder", &ServerConfig::folder},
                          field{"demo", &ServerConfig::demo},         field{"login", &ServerConfig::login},
                          field{"features", &ServerConfig::features}};
    }
    // Fields filled by the configuration check; reading leaves them empty whatever the input says.
    static constexpr auto computed() { return std::tuple{&ServerConfig::login, &ServerConfig::features}; }
};

struct ViewsConfig {
    std::string server;
    std::string password;
    static constexpr auto fields() {
        return std::tuple{field{"server", &ViewsConfig::server}, field{"password", &ViewsConfig::password}};
    }
};

struct Config {
    ViewsConfig views;
    dict<ServerConfig> servers;
    static constexpr auto fields() {
        return std::tuple{field{"views", &Config::views}, field{"servers", &Config::servers}};
    }
};

struct Driver {
    std::string name;
    bool user = false;
    bool views = false;
    static constexpr auto fields() {
        return std::tuple{field{"name", &Driver::name}, field{"user", &Driver::user}, field{"views", &Driver::views}};
    }
};

// A running ask and what its server has reported of it so far: rows and bytes read, rows to read (0 while
// unknown), and how long it has run.
struct Progress {
    std::string purpose;
    std::string server;
    std::uint64_t rows = 0;
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    std::uint64_t elapsed_ms = 0;
    static constexpr auto fields() {
        return std::tuple{field{"purpose", &Progress::purpose}, field{"server", &Progress::server},
                          field{"rows", &Progress::rows},       field{"total", &Progress::total},
                          field{"bytes", &Progress::bytes},     field{"elapsed_ms", &Progress::elapsed_ms}};
    }
};

}  // namespace tallowmere
