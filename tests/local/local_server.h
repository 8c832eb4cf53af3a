// Starts the embedded local ClickHouse server (tallowmere-local) for a test: a fresh data folder, a free
// port on loopback, known users, and a clean stop at the end. The server also ends when the thread that
// started it ends, so a crashing test leaves none behind: start it from a thread that outlives its use.
#pragma once

#include <sys/types.h>

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tallowmere {

struct localServerOptions {
    // Load the demo data; it is made once per build tree and copied into the test's folder.
    bool demo = false;
    // Users given for the run (in a passwords file named on the command line), each with a random password.
    std::vector<std::string> users = {"default", "tallowmere_app", "logs_tallowmere_wo"};
    // Give no users for the run: the users file of the data folder applies.
    bool usersFile = false;
    // Run on this existing folder and keep it; empty for a fresh temporary folder removed at the end.
    std::string dataFolder;
    // How long to wait for the server to say it listens.
    int readySeconds = 120;
};

class localServer {
public:
    localServer() = default;
    localServer(const localServer&) = delete;
    localServer& operator=(const localServer&) = delete;
    // Stops the server if it runs, and removes a temporary data folder.
    ~localServer();

    // Starts the server and waits until it listens; gives its base URL (http://127.0.0.1:PORT) or why not.
    std::expected<std::string, std::string> start(const localServerOptions& options = {});
    // Stops it with `signal` (SIGTERM unless given) and waits; gives its exit status (0 for a clean stop), or
    // -1 when it was not running, died of a signal, or had to be killed.
    int stop(int signal = 15);

    const std::string& url() const { return url_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string& dataFolder() const { return folder_; }
    // The password of a user (given for the run, or from the users file).
    std::string password(const std::string& user = "default") const;

    // Runs a statement as `default` and gives the answer's body, or "status N: body" when refused.
    std::expected<std::string, std::string> query(std::string_view statement) const;

private:
    std::string folder_;
    bool temporary_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string url_;
    std::map<std::string, std::string> passwords_;
};

}  // namespace tallowmere
