/*
 * Turns file paths into the pieces of a view statement. The engine format comes from the
 * lowercased file name's extension after one compression suffix is dropped. The path is made
 * absolute and normalised, and refused when it holds pattern characters. The view name is made
 * unique by numbering.
 */
#include "embedded/data_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "query/sql_builder.h"

namespace tallowmere {

namespace {

// Extensions the engine decompresses by itself.
constexpr std::array<std::string_view, 7> compressions = {".gz", ".gzip", ".zst", ".zstd", ".xz", ".bz2", ".lz4"};

// A name takes the first entry it ends with; ".ndjson" also ends with ".json", and both give
// JSONEachRow.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> formats = {{
    {".parquet", "Parquet"},
    {".csv", "CSV"},
    {".tsv", "TSV"},
    {".tab", "TSV"},
    {".jsonl", "JSONEachRow"},
    {".ndjson", "JSONEachRow"},
    {".json", "JSONEachRow"},
    {".orc", "ORC"},
    {".avro", "Avro"},
    {".arrow", "Arrow"},
    {".feather", "Arrow"},
    {".arrows", "ArrowStream"},
}};

std::string lowered(std::string_view text) {
    std::string low(text);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return std::tolower(c); });
    return low;
}

std::string fileName(std::string_view path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

expected<std::string> formatOfFile(std::string_view path) {
    std::string name = lowered(fileName(path));
    for (std::string_view compressed : compressions) {
        // The strict size check keeps a bare ".gz" from becoming an empty name. Only one suffix is
        // removed: "data.csv.gz" becomes "data.csv" and maps to CSV, while "data.csv.gz.gz" is
        // left as "data.csv.gz" and fails.
        if (name.size() > compressed.size() && name.ends_with(compressed)) {
            name.resize(name.size() - compressed.size());
            break;
        }
    }
    for (const auto& [extension, format] : formats) {
        if (name.size() > extension.size() && name.ends_with(extension)) return std::string(format);
    }
    return fail(fmt::format("{}: no known format for its extension", fileName(path)));
}

expected<std::string> plainPath(std::string_view path) {
    if (path.empty()) return fail("no file named");
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    if (absolute.find_first_of("*?{}") != std::string::npos) {
        return fail(fmt::format("{}: a path with * ? {{ or }} is read by the engine as a pattern", absolute));
    }
    return absolute;
}

std::string viewNameFor(std::string_view path, const std::set<std::string>& taken) {
    std::string name = fileName(path);
    if (!taken.contains(name)) return name;
    // With "a.csv" and "a.csv (2)" taken, this returns "a.csv (3)"; the loop ends because `taken`
    // is finite.
    for (int n = 2;; ++n) {
        std::string numbered = fmt::format("{} ({})", name, n);
        if (!taken.contains(numbered)) return numbered;
    }
}

std::string fileViewStatement(std::string_view name, std::string_view path, std::string_view format) {
    // The same escaped literal is file()'s argument and the view's comment, which openFiles reads
    // back to find a path's existing view.
    std::string literal = "'" + literalEscaper(path) + "'";
    return fmt::format("CREATE OR REPLACE VIEW {}.{} AS SELECT * FROM file({}, '{}') COMMENT {}", quote(filesDatabase),
                       quote(name), literal, format, literal);
}

}  // namespace tallowmere
