/*
 * Decides whether an ordinary user may run a statement, judged by the engine's own EXPLAIN output
 * rather than by the statement's text. checkAccess passes administrators and read-only users
 * straight through. A statement that does not parse is run in read-only mode to get its error,
 * then refused. Otherwise the root of EXPLAIN AST picks the check: INSERTs go to checkInsert,
 * which reads the target from the tree's top-level nodes, and SELECTs go to checkSelect, which
 * runs EXPLAIN QUERY TREE and checks every table it names. Any other statement is refused, each
 * refusal being built by denied in the engine's ACCESS_DENIED wording.
 */
#include "access.h"

#include <vector>

namespace tallowmere::local {

namespace {

// The message names the grant that would have been needed, as the engine's own refusals do.
failure denied(const user& who, std::string_view needed) {
    return refusal(codes::accessDenied, "ACCESS_DENIED",
                   who.name + ": Not enough privileges. To execute this query, it's necessary to have the grant " +
                       std::string(needed) + ".");
}

// Splits on '\n': empty text gives no lines, a trailing newline adds no empty line, and "a\n\nb"
// gives "a", "", "b".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        size_t end = text.find('\n');
        result.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return result;
}

// A child of the tree's root: indented by exactly one space.
bool topChild(std::string_view line) {
    // " Identifier t" counts; "  Identifier t" (deeper) and the unindented root line do not.
    return line.size() > 1 && line[0] == ' ' && line[1] != ' ';
}

bool selectNode(std::string_view node) {
    return node.starts_with("SelectWithUnionQuery") || node.starts_with("SelectIntersectExceptQuery");
}

// The text after `key` up to the next ", " or the line's end.
std::string_view valueAfter(std::string_view line, std::string_view key) {
    size_t at = line.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view rest = line.substr(at + key.size());
    return rest.substr(0, rest.find(", "));
}

outcome<void> checkInsert(const user& who, const std::vector<std::string_view>& tree, std::string_view database) {
    std::vector<std::string_view> names;
    bool reads = false;
    bool intoFunction = false;
    for (size_t i = 1; i < tree.size(); ++i) {
        std::string_view node = tree[i];
        if (!topChild(node)) {
            continue;
        }
        node.remove_prefix(1);
        if (node.starts_with("Identifier ") && names.size() < 2 && !reads) {
            // 11 is the length of "Identifier ", so only the name is kept.
            names.push_back(node.substr(11));
        } else if (selectNode(node)) {
            reads = true;
        } else if (names.empty() && node.starts_with("Function ")) {
            intoFunction = true;
        }
    }
    // An insert into a table function, or one with no target name found, is refused.
    if (intoFunction || names.empty()) {
        return std::unexpected(denied(who, "CREATE TEMPORARY TABLE ON *.*"));
    }
    // A lone table name is taken in the session's current database.
    std::string_view inDatabase = names.size() == 2 ? names[0] : database;
    std::string_view table = names.back();
    if (!who.mayInsert(inDatabase, table)) {
        return std::unexpected(denied(who, "INSERT ON " + std::string(inDatabase) + "." + std::string(table)));
    }
    // The rows of INSERT ... SELECT come from tables this check cannot see into.
    if (reads && !who.maySelect("*", "*")) {
        return std::unexpected(denied(who, "SELECT ON *.*"));
    }
    return {};
}

outcome<void> checkSelect(const user& who, session& in, std::string_view statement, const parameters& values) {
    progress ignored;
    // The same parameter values are passed so that a parameterized statement can be explained.
    auto tree = in.run("EXPLAIN QUERY TREE " + std::string(statement), "TabSeparatedRaw", values, ignored);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    for (std::string_view line : lines(tree->bytes())) {
        // Any table function is refused outright, whatever it reads.
        if (line.find("table_function_name: ") != std::string_view::npos) {
            return std::unexpected(denied(who, "CREATE TEMPORARY TABLE ON *.*"));
        }
        if (line.find("function_name: file,") != std::string_view::npos) {
            return std::unexpected(denied(who, "FILE ON *.*"));  // reads the server machine's files
        }
        std::string_view name = valueAfter(line, "table_name: ");
        // Lines naming no table are skipped, as are temporary tables.
        if (name.empty() || line.find("temporary_table_name: ") != std::string_view::npos) {
            continue;  // the request's own external tables are always readable
        }
        size_t dot = name.find('.');
        std::string_view database = name.substr(0, dot);
        // For a name without a dot, the whole name is the database and the table is empty, and
        // maySelect is asked with those.
        std::string_view table = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        if (name == "system.one") {
            continue;  // what a SELECT without FROM reads
        }
        if (!who.maySelect(database, table)) {
            return std::unexpected(denied(who, "SELECT ON " + std::string(name)));
        }
    }
    return {};
}

}  // namespace

outcome<void> checkAccess(const user& who, session& in, std::string_view statement, const parameters& values,
                          std::string_view database) {
    // Neither needs a parse here: the administrator may run anything, and a read-only user is held
    // to read-only mode by the engine.
    if (who.administrator || who.readsOnly()) {
        return {};
    }
    if (in.classify(statement) == statementKind::unparsed) {
        // Run it in read-only mode only to get the engine's own account of why it does not parse.
        if (auto readonly = in.execute("SET readonly = 1"); !readonly) {
            return readonly;
        }
        auto parsed = in.execute(statement);
        if (!parsed) {
            return parsed;
        }
        return std::unexpected(denied(who, "ALL ON *.*"));
    }
    progress ignored;
    auto ast = in.run("EXPLAIN AST " + std::string(statement), "TabSeparatedRaw", values, ignored);
    if (!ast) {
        return std::unexpected(std::move(ast.error()));
    }
    std::vector<std::string_view> tree = lines(ast->bytes());
    // Empty EXPLAIN output gives an empty root, which matches neither kind and is refused.
    std::string_view root = tree.empty() ? std::string_view() : tree.front();
    if (root.starts_with("InsertQuery")) {
        return checkInsert(who, tree, database);
    }
    if (selectNode(root)) {
        return checkSelect(who, in, statement, values);
    }
    // Every other kind of statement, such as CREATE or ALTER, is refused.
    return std::unexpected(denied(who, "ALL ON *.*"));
}

}  // namespace tallowmere::local
