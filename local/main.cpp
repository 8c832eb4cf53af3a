// tallowmere-local: ClickHouse's HTTP interface on 127.0.0.1, answered by the engine library.
//
//   tallowmere-local --data DIR [--port N] [--demo] [--users-file PATH ...] [--parent PID]
//
// Passwords never travel on the command line, which every user of the machine can read in the process list:
// the users of a run come from a file of "NAME:PASSWORD" lines (--users-file), read once at start, which the
// caller may remove as soon as the server says it listens.

#include "demo.h"
#include "engine.h"
#include "server.h"
#include "users.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace tallowmere::local;

struct options {
    std::string folder;
    int port = 0;
    bool demo = false;
    std::vector<std::string> usersFiles;  // files of "NAME:PASSWORD" lines
    pid_t parent = 0;                     // end with this process; 0 for none
};

constexpr std::string_view usage =
    "usage: tallowmere-local --data DIR [--port N] [--demo] [--users-file PATH ...] [--parent PID]\n"
    "  --data DIR          the data folder: the engine's tables and the users file (made on first start)\n"
    "  --port N            the port on 127.0.0.1 to listen on; 0, the default, takes a free one\n"
    "  --demo              load the demo data (once per data folder), top the log streams up to now and\n"
    "                      keep appending a few records a second to them\n"
    "  --users-file PATH   add or replace users for this run, one NAME:PASSWORD a line (lines starting\n"
    "                      with # are skipped); the file is read at start and may be removed once the\n"
    "                      server listens. default administers, tallowmere_app keeps the saved views,\n"
    "                      logs_<stream>_wo writes logs, any other name may read everything\n"
    "  --parent PID        stop when process PID, the one that started this server, ends (even by a crash)\n";

std::optional<options> parseOptions(int count, char** given) {
    options parsed;
    for (int i = 1; i < count; ++i) {
        std::string_view option = given[i];
        bool hasValue = i + 1 < count;
        if (option == "--data" && hasValue) {
            parsed.folder = given[++i];
        } else if (option == "--port" && hasValue) {
            std::string_view text = given[++i];
            auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), parsed.port);
            if (result != std::errc() || end != text.data() + text.size() || parsed.port < 0 || parsed.port > 65535) {
                return std::nullopt;
            }
        } else if (option == "--parent" && hasValue) {
            std::string_view text = given[++i];
            auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), parsed.parent);
            if (result != std::errc() || end != text.data() + text.size() || parsed.parent <= 1) {
                return std::nullopt;
            }
        } else if (option == "--demo") {
            parsed.demo = true;
        } else if (option == "--users-file" && hasValue) {
            parsed.usersFiles.emplace_back(given[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (parsed.folder.empty()) {
        return std::nullopt;
    }
    return parsed;
}

// The write end of the pipe that carries stop signals to the watcher thread.
int signalPipe = -1;

void onStopSignal(int) {
    char stop = 's';
    [[maybe_unused]] ssize_t written = ::write(signalPipe, &stop, 1);
}

// Runs the stop action once on SIGINT or SIGTERM. The engine's own threads may receive the signal, so
// the handler only writes to a pipe and a thread of ours does the rest.
class signalWatch {
public:
    signalWatch() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        reading_ = ends[0];
        signalPipe = ends[1];
        struct sigaction handling {};
        handling.sa_handler = onStopSignal;
        sigemptyset(&handling.sa_mask);
        handling.sa_flags = SA_RESTART;
        sigaction(SIGINT, &handling, nullptr);
        sigaction(SIGTERM, &handling, nullptr);
        thread_ = std::thread([this] {
            char received = 0;
            while (::read(reading_, &received, 1) < 0 && errno == EINTR) {
            }
            std::lock_guard hold(lock_);
            if (received == 's' && !ending_) {
                stopRequested = true;
                if (action_) {
                    action_();
                }
            }
        });
    }
    ~signalWatch() {
        {
            std::lock_guard hold(lock_);
            ending_ = true;
        }
        char end = 'e';
        [[maybe_unused]] ssize_t written = ::write(signalPipe, &end, 1);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // What a stop signal does from now on; nothing once cleared.
    void setAction(std::function<void()> action) {
        std::lock_guard hold(lock_);
        action_ = std::move(action);
    }

    std::atomic<bool> stopRequested = false;

private:
    int reading_ = -1;
    std::mutex lock_;
    bool ending_ = false;
    std::function<void()> action_;
    std::thread thread_;
};

// Clears the stop action before what it refers to goes away.
struct actionGuard {
    signalWatch& watch;
    ~actionGuard() { watch.setAction(nullptr); }
};

int fail(const std::string& why) {
    std::fprintf(stderr, "tallowmere-local: %s\n", why.c_str());
    return 1;
}

// Gives each named user the password, keeping a known user's grants; a new user gets the standard ones.
void putPasswords(userList& users, const std::vector<std::pair<std::string, std::string>>& passwords) {
    for (const auto& [name, password] : passwords) {
        const user* known = users.find(name);
        user added = known != nullptr ? *known : standardUser(name, password);
        added.password = password;
        users.put(std::move(added));
    }
}

// The users file of the folder, with the passwords files' users added or replacing theirs for this run.
std::optional<userList> usersFor(const options& chosen, std::string& problem) {
    auto users = userList::loadOrCreate(chosen.folder, problem);
    if (!users) {
        return std::nullopt;
    }
    for (const std::string& path : chosen.usersFiles) {
        auto passwords = loadPasswords(path, problem);
        if (!passwords) {
            return std::nullopt;
        }
        putPasswords(*users, *passwords);
    }
    return users;
}

// Makes the kernel send SIGTERM when the parent ends, however it ends, so that no crash of the process that
// started the server leaves it running. A parent that ended before this ran is seen by the pid check: the
// server has already been handed to another process.
bool followParent(pid_t parent) {
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        return false;
    }
    return ::getppid() == parent;
}

// Loads the demo if asked, listens, and serves until a stop signal.
int serveUntilStopped(engine& core, const userList& users, const options& chosen, signalWatch& watch) {
    server listening(core, users);
    actionGuard guard{watch};
    watch.setAction([&listening, &core] {
        listening.stop();
        // A demo load under way ends with its statement.
        if (auto killer = core.open()) {
            killer->execute("KILL QUERY WHERE query NOT LIKE 'KILL QUERY%' ASYNC");
        }
    });
    if (chosen.demo && !watch.stopRequested) {
        if (auto loaded = loadDemo(core, chosen.folder); !loaded && !watch.stopRequested) {
            return fail("loading the demo data: " + loaded.error().text);
        }
    }
    auto port = listening.listen(chosen.port);
    if (!port) {
        return fail(port.error());
    }
    if (!watch.stopRequested) {
        std::optional<liveLogs> live;
        if (chosen.demo) {
            live.emplace(core, watch.stopRequested);
        }
        std::printf("listening on http://127.0.0.1:%d\n", *port);
        std::fflush(stdout);
        listening.serve();
    }
    return 0;
}

}  // namespace

int main(int count, char** given) {
    auto chosen = parseOptions(count, given);
    if (!chosen) {
        std::fputs(usage.data(), stderr);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    signalWatch watch;
    if (chosen->parent != 0 && !followParent(chosen->parent)) {
        return fail("the process " + std::to_string(chosen->parent) + " that started this server has ended");
    }
    std::error_code made;
    std::filesystem::create_directories(chosen->folder + "/engine", made);
    if (made) {
        return fail("cannot make the data folder " + chosen->folder + ": " + made.message());
    }
    std::string problem;
    auto users = usersFor(*chosen, problem);
    if (!users) {
        return fail(problem);
    }
    auto booted = engine::boot(std::filesystem::absolute(chosen->folder + "/engine").string());
    if (!booted) {
        return fail(booted.error().text);
    }
    std::unique_ptr<engine> core = std::move(*booted);
    return serveUntilStopped(*core, *users, *chosen, watch);
}
