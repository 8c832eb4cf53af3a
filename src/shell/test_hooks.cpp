#include "shell/test_hooks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include <gtk/gtk.h>

#include "core/records.h"
#include "json/binding.h"
#include "shell/desktop.h"

namespace tallowmere {

namespace {

using std::uint64_t;

// What the open save dialog was asked to show.
struct dialogShown {
    std::string title;
    std::string name;
    bool hidden = false;
    uint64_t filters = 0;
    static constexpr auto fields() {
        return std::tuple{field{"title", &dialogShown::title}, field{"name", &dialogShown::name},
                          field{"hidden", &dialogShown::hidden}, field{"filters", &dialogShown::filters}};
    }
};

// Counters the hooks share for the life of the process.
struct hookState {
    std::atomic<uint64_t> waiting{0};
    std::mutex mutex;
    std::vector<std::string> marks;
};

hookState& hooks() {
    static hookState state;
    return state;
}

// A page of `rows` rows by `columns` columns, with texts of mixed lengths and a null in every seventh cell.
Page syntheticPage(uint64_t rows, uint64_t columns) {
    Page page;
    page.headers.emplace();
    for (uint64_t column = 0; column < columns; ++column) {
        std::string key = "c" + std::to_string(column);
        page.headers->push_back(Header{key, "column " + std::to_string(column), "String", "text"});
    }
    page.rows.emplace();
    page.rows->reserve(rows);
    for (uint64_t row = 0; row < rows; ++row) {
        std::vector<cell> cells;
        cells.reserve(columns);
        for (uint64_t column = 0; column < columns; ++column) {
            if ((row + column) % 7 == 0) cells.emplace_back();
            else cells.emplace_back("row " + std::to_string(row) + " \"cell\" " + std::string(column % 5 * 4, 'x'));
        }
        page.rows->push_back(std::move(cells));
    }
    return page;
}

// A page built once and shared: the bridge benchmark measures writing and carrying it, not building it.
struct sharedPage {
    std::shared_ptr<const Page> page;
};

void write(json::writer& out, const sharedPage& shared) { json::write(out, *shared.page); }

sharedPage cachedPage(uint64_t rows, uint64_t columns) {
    static std::mutex mutex;
    static std::map<std::pair<uint64_t, uint64_t>, std::shared_ptr<const Page>> pages;
    std::lock_guard lock(mutex);
    auto& page = pages[{rows, columns}];
    if (!page) page = std::make_shared<const Page>(syntheticPage(rows, columns));
    return {page};
}

GtkFileChooserDialog* openDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooserDialog* found = nullptr;
    for (GList* item = windows; item && !found; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            found = GTK_FILE_CHOOSER_DIALOG(item->data);
        }
    }
    g_list_free(windows);
    return found;
}

dialogShown describe(GtkFileChooserDialog* dialog) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    dialogShown shown;
    shown.title = gtk_window_get_title(GTK_WINDOW(dialog));
    gchar* name = gtk_file_chooser_get_current_name(chooser);
    shown.name = name ? name : "";
    g_free(name);
    shown.hidden = gtk_file_chooser_get_show_hidden(chooser);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    shown.filters = g_slist_length(filters);
    g_slist_free(filters);
    return shown;
}

// Answers the open save dialog as a user would: choosing a file in `folder`, or cancelling.
expected<dialogShown> answerDialog(const tokenPtr& shell, const std::string& folder, bool accept) {
    auto answer = std::make_shared<expected<dialogShown>>(fail("no save dialog is open"));
    bool ran = onWindowThread(shell, [answer, folder, accept] {
        GtkFileChooserDialog* dialog = openDialog();
        if (!dialog) return;
        *answer = describe(dialog);
        if (accept) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
        gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    });
    if (!ran) return fail("the window closed");
    return *answer;
}

}  // namespace

std::vector<boundMethod> testMethods(const tokenPtr& shell) {
    return {
        // Waits up to `ms` milliseconds on the window's token: "slept", or a failure once the window closed.
        bindCall<std::string, uint64_t>(
            "TestWait",
            [shell](App&, uint64_t ms) -> expected<std::string> {
                hooks().waiting++;
                bool ended = shell->waitFor(std::chrono::milliseconds(ms));
                hooks().waiting--;
                if (ended) return fail("cancelled: the window closed");
                return std::string("slept");
            },
            {"ms"}),
        bindCall<uint64_t>("TestWaiting", [](App&) -> expected<uint64_t> { return hooks().waiting.load(); }, {}),
        bindCall<bool>(
            "TestOnWindowThread",
            [](App&) -> expected<bool> { return bool(g_main_context_is_owner(g_main_context_default())); }, {}),
        bindCall<void, std::string>(
            "TestMark",
            [](App&, const std::string& text) -> expected<void> {
                std::lock_guard lock(hooks().mutex);
                hooks().marks.push_back(text);
                return {};
            },
            {"text"}),
        bindCall<std::vector<std::string>>(
            "TestMarks",
            [](App&) -> expected<std::vector<std::string>> {
                std::lock_guard lock(hooks().mutex);
                return hooks().marks;
            },
            {}),
        bindCall<uint64_t>("TestPid", [](App&) -> expected<uint64_t> { return uint64_t(getpid()); }, {}),
        // A page of `rows` by `columns` (built on the first call, then shared).
        bindCall<sharedPage, uint64_t, uint64_t>(
            "TestPage",
            [](App&, uint64_t rows, uint64_t columns) -> expected<sharedPage> { return cachedPage(rows, columns); },
            {"rows", "columns"}),
        // The median time, in nanoseconds, of writing the same page as JSON `rounds` times.
        bindCall<uint64_t, uint64_t, uint64_t, uint64_t>(
            "TestWritePage",
            [](App&, uint64_t rows, uint64_t columns, uint64_t rounds) -> expected<uint64_t> {
                sharedPage page = cachedPage(rows, columns);
                std::vector<uint64_t> times;
                size_t written = 0;
                for (uint64_t round = 0; round < std::max<uint64_t>(rounds, 1); ++round) {
                    auto begun = std::chrono::steady_clock::now();
                    std::string text = json::toJson(*page.page);
                    auto spent = std::chrono::steady_clock::now() - begun;
                    times.push_back(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()));
                    written += text.size();
                }
                if (written == 0) return fail("the page wrote nothing");
                std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
                return times[times.size() / 2];
            },
            {"rows", "columns", "rounds"}),
        bindCall<std::string, std::string, std::string>(
            "TestSaveDialog",
            [shell](App&, const std::string& name, const std::string& title) {
                return saveFileDialog(shell, saveDialogOptions{name, title});
            },
            {"name", "title"}),
        bindCall<dialogShown, std::string, bool>(
            "TestAnswerDialog",
            [shell](App&, const std::string& folder, bool accept) { return answerDialog(shell, folder, accept); },
            {"folder", "accept"}),
    };
}

}  // namespace tallowmere
