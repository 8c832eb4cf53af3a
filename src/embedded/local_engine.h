// The engine behind a `local` server: tallowmere-local on a data folder, run as this program's child when
// first needed, on loopback with passwords that only this process knows, and ended with the program.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/error.h"

namespace tallowmere {

// The users a started engine knows, each with a password made for this run.
inline constexpr std::string_view engineAdministrator = "default";
inline constexpr std::string_view engineViewsUser = "tallowmere_app";
inline constexpr std::string_view engineLogsUser = "logs_tallowmere_wo";

// The places tallowmere-local is looked for, in order: beside this program's executable, where the package
// installs it, then the build folder.
std::vector<std::string> engineBinaryPlaces();

// The first of `places` that holds an executable file, or why none does.
expected<std::string> findEngineBinary(const std::vector<std::string>& places);

// The default data folder of the local server `name`: $XDG_DATA_HOME/tallowmere/servers/NAME (with
// ~/.local/share when the variable is unset).
std::string defaultEngineFolder(const std::string& name);

class localEngine {
public:
    localEngine(std::string folder, bool demo);
    // Ends the child, if one runs.
    ~localEngine();
    localEngine(const localEngine&) = delete;
    localEngine& operator=(const localEngine&) = delete;

    const std::string& folder() const { return folder_; }
    bool demo() const { return demo_; }

    // A user's password for every run of this engine; empty for a user it does not make.
    std::string password(std::string_view user) const;

    // The engine's base URL (http://127.0.0.1:PORT), starting it first when it does not run: the first call
    // waits for the start (the demo's first load included); a failed start is tried again by the next call.
    expected<std::string> url();

    // The base URL when the engine runs now, without starting it.
    std::optional<std::string> running();

private:
    // Starts the child from the keeper thread, which lives as long as the child: the child is told to end
    // when the thread that started it ends.
    expected<std::string> start();
    void keep(std::vector<std::string> arguments);
    void stopChild();

    std::string folder_;
    bool demo_;
    std::vector<std::pair<std::string, std::string>> passwords_;

    std::mutex starting_;  // one start at a time; held for the whole start
    std::mutex state_;     // guards what follows
    std::condition_variable changed_;
    enum class phase { idle, starting, running, failed, stopping } phase_ = phase::idle;
    std::string url_;
    std::string failure_;
    pid_t child_ = -1;
    std::thread keeper_;
};

// The engine of `folder`, one per folder for the whole run, so that rebuilding the servers after a change of
// the configuration keeps the running child. `demo` is taken from the first caller.
std::shared_ptr<localEngine> engineFor(const std::string& folder, bool demo);

// Ends every engine's child (at the program's end).
void stopEngines();

}  // namespace tallowmere
