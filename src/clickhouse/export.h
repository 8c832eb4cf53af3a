// Export: the output formats a server can write rows in, copying rows the page holds into a format, and
// saving a whole view into a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/records.h"
#include "core/save_dialog.h"
#include "core/token.h"
#include "clickhouse/client.h"

namespace tallowmere {

// The statement that each format is tested with: one row of the kinds of value a view shows.
extern const std::string_view sampleStatement;

// One output format as the server lists it.
struct listedFormat {
    std::string name;
    bool text = false;
    static constexpr auto fields() {
        return std::tuple{field{"name", &listedFormat::name}, field{"text", &listedFormat::text}};
    }
};

// Refuses a format name that is not one or more ASCII letters or digits: "no format %q".
expected<void> checkFormatName(std::string_view format);

// The file extension proposed for a format; "txt" when no known prefix begins its name.
std::string saveExtension(std::string_view format);

// The formats with a non-empty sample output, those with identical outputs folded into one entry.
// `outputs[i]` is the sample output of `listed[i]`, none when its test failed.
std::vector<Format> foldFormats(const std::vector<listedFormat>& listed,
                                const std::vector<std::optional<std::string>>& outputs);

// Runs the sample statement once per format, at most 8 at a time; each output lands at its format's position.
std::vector<std::optional<std::string>> writeSample(const tokenPtr& ctx, client& browse,
                                                    const std::vector<listedFormat>& formats);

// Refuses a copy request: a bad format name, names that do not match the headers, or no rows.
expected<void> checkCopy(const std::vector<Header>& headers, const std::vector<std::string>& names,
                         const std::vector<std::string>& rows, std::string_view format);

// The external table's structure: each distinct name quoted, with its header's type.
std::string rowsStructure(const std::vector<Header>& headers, const std::vector<std::string>& names);

// A multipart/form-data body holding the rows as the file part "rows".
struct multipartBody {
    std::string body;
    std::string contentType;
};
expected<multipartBody> externalRows(const std::vector<std::string>& rows);

// Sends `statement` in `format` and copies the answer into a file beside `path`, created only once the server
// has accepted the statement, which takes the place of `path` once the answer is whole; gives the number of
// bytes written. A failure or a cancellation leaves an existing file at `path` as it was. The transfer is
// bounded by silences, not by its whole length.
expected<std::uint64_t> download(const tokenPtr& ctx, client& browse, const std::string& statement,
                                 const parameters& statementParameters, const std::string& format,
                                 const std::string& path);

// Asks for a path with `ask` and downloads the view's statement into it: the path, or "" when cancelled.
expected<std::string> saveFile(const tokenPtr& ctx, client& browse, const saveDialog& ask, const std::string& statement,
                               const parameters& statementParameters, const std::string& format, const Spec& spec);

}  // namespace tallowmere
