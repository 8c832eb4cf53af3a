#include "embedded/local_engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "core/random_text.h"

extern char** environ;

namespace tallowmere {

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// How long a start may take: the first start of a demo folder loads the demo data.
constexpr auto startLimit = std::chrono::minutes(10);
// The descriptor the child reads its run's passwords from, as the file /dev/fd/3.
constexpr int passwordsDescriptor = 3;

// The engine's log past this size is kept as the one older log when the engine starts again, so the folder does
// not grow with every run.
constexpr std::uintmax_t logKept = 4 << 20;

// Opens the engine's log for appending, after moving a log grown past logKept aside.
int openLog(const std::string& path) {
    std::error_code unknown;
    if (fs::file_size(path, unknown) > logKept && !unknown) fs::rename(path, path + ".old", unknown);
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

std::string executableFolder() {
    std::error_code failed;
    fs::path self = fs::read_symlink("/proc/self/exe", failed);
    return failed ? std::string() : self.parent_path().string();
}

// What the child said before it ended, from `offset` on in its log: its last line that is not blank, after the
// engine's own exception when one came before (it names the cause, such as another engine on the folder).
std::string lastWords(const std::string& path, std::streamoff offset) {
    std::ifstream file(path);
    file.seekg(offset);
    std::string line;
    std::string last;
    std::string exception;
    while (std::getline(file, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (line.find("Exception") != std::string::npos) exception = line;
        last = line;
    }
    return exception.empty() || exception == last ? last : last + ": " + exception;
}

std::string exitText(int status) {
    if (WIFEXITED(status)) return fmt::format("it exited with status {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return fmt::format("it ended by signal {}", WTERMSIG(status));
    return "it ended";
}

// Reads the child's standard output until its "listening on URL" line.
expected<std::string> awaitListening(int output, pid_t child, int& status, bool& ended) {
    constexpr std::string_view mark = "listening on ";
    std::string received;
    auto deadline = steady::now() + startLimit;
    while (steady::now() < deadline) {
        size_t at = received.find(mark);
        size_t end = at == std::string::npos ? at : received.find('\n', at);
        if (end != std::string::npos) return received.substr(at + mark.size(), end - at - mark.size());
        pollfd waiting{output, POLLIN, 0};
        if (::poll(&waiting, 1, 200) > 0) {
            char chunk[512];
            ssize_t got = ::read(output, chunk, sizeof chunk);
            if (got > 0) {
                received.append(chunk, static_cast<size_t>(got));
                continue;
            }
        }
        if (::waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            return fail(exitText(status));
        }
    }
    return fail("it did not listen within 10 minutes");
}

// Ends the child: SIGTERM, then SIGKILL when it has not ended within `grace`.
void endChild(pid_t child, std::chrono::seconds grace) {
    ::kill(child, SIGTERM);
    auto deadline = steady::now() + grace;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (steady::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return;
        }
        ::usleep(10000);
    }
}

}  // namespace

std::vector<std::string> engineBinaryPlaces() {
    std::vector<std::string> places;
    // Beside the program in the build folder; in ../lib/tallowmere when installed (or unpacked anywhere).
    if (std::string beside = executableFolder(); !beside.empty()) {
        places.push_back(beside);
        places.push_back((fs::path(beside).parent_path() / "lib" / "tallowmere").string());
    }
#ifdef TALLOWMERE_BUILD_FOLDER
    places.push_back(TALLOWMERE_BUILD_FOLDER);
#endif
    return places;
}

expected<std::string> findEngineBinary(const std::vector<std::string>& places) {
    std::string looked;
    for (const std::string& place : places) {
        std::string candidate = (fs::path(place) / "tallowmere-local").string();
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        looked += (looked.empty() ? "" : ", ") + place;
    }
    return fail("tallowmere-local is in none of " + looked);
}

std::string defaultEngineFolder(const std::string& name) {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data != nullptr && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home != nullptr ? home : "") / ".local" / "share";
    }
    return (base / "tallowmere" / "servers" / name).string();
}

localEngine::localEngine(std::string folder, bool demo) : folder_(std::move(folder)), demo_(demo) {
    for (std::string_view user : {engineAdministrator, engineViewsUser, engineLogsUser}) {
        passwords_.emplace_back(std::string(user), randomText(32));
    }
}

localEngine::~localEngine() { stopChild(); }

std::string localEngine::password(std::string_view user) const {
    for (const auto& [name, password] : passwords_) {
        if (name == user) return password;
    }
    return {};
}

std::optional<std::string> localEngine::running() {
    std::lock_guard hold(state_);
    if (phase_ == phase::running) return url_;
    return std::nullopt;
}

expected<std::string> localEngine::url() {
    std::lock_guard one(starting_);
    if (auto now = running()) return *now;
    // A keeper whose child failed or ended has finished; it is joined before the next start.
    if (keeper_.joinable()) keeper_.join();
    return start();
}

expected<std::string> localEngine::start() {
    std::error_code failed;
    fs::create_directories(folder_, failed);
    if (failed) return fail(fmt::format("making the folder {}: {}", folder_, failed.message()));
    if (::access(folder_.c_str(), W_OK) != 0) return fail(fmt::format("the folder {} is not writable", folder_));
    auto binary = findEngineBinary(engineBinaryPlaces());
    if (!binary) return std::unexpected(binary.error());
    std::vector<std::string> arguments = {*binary, "--data", folder_, "--port", "0", "--parent",
                                          std::to_string(::getpid()), "--users-file",
                                          fmt::format("/dev/fd/{}", passwordsDescriptor)};
    if (demo_) arguments.push_back("--demo");
    std::unique_lock hold(state_);
    phase_ = phase::starting;
    keeper_ = std::thread(&localEngine::keep, this, std::move(arguments));
    changed_.wait(hold, [this] { return phase_ != phase::starting; });
    if (phase_ == phase::running) return url_;
    return fail("the local engine did not start: " + failure_);
}

void localEngine::keep(std::vector<std::string> arguments) {
    auto give = [this](phase now, std::string url, std::string why) {
        std::lock_guard hold(state_);
        phase_ = now;
        url_ = std::move(url);
        failure_ = std::move(why);
        changed_.notify_all();
    };
    int output[2];
    int secrets[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return give(phase::failed, "", "no pipe for its output");
    if (::pipe2(secrets, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return give(phase::failed, "", "no pipe for its passwords");
    }
    // The passwords go through a pipe the child inherits: never on its command line, never on disk.
    std::string lines;
    for (const auto& [name, password] : passwords_) lines += name + ":" + password + "\n";
    bool written = ::write(secrets[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    ::close(secrets[1]);
    std::string logPath = (fs::path(folder_) / "server.log").string();
    int log = openLog(logPath);
    std::streamoff logStart = log >= 0 ? ::lseek(log, 0, SEEK_END) : 0;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (log >= 0) posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, secrets[0], passwordsDescriptor);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    int spawned = written ? posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) : EPIPE;
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(secrets[0]);
    if (log >= 0) ::close(log);
    if (spawned != 0) {
        ::close(output[0]);
        return give(phase::failed, "", fmt::format("cannot run {}: {}", arguments[0], std::strerror(spawned)));
    }
    int status = 0;
    bool ended = false;
    auto listening = awaitListening(output[0], child, status, ended);
    ::close(output[0]);  // the child ignores a closed standard output
    if (!listening) {
        if (!ended) endChild(child, std::chrono::seconds(10));
        std::string said = lastWords(logPath, logStart);
        return give(phase::failed, "", said.empty() ? listening.error().text() : said);
    }
    {
        std::lock_guard hold(state_);
        child_ = child;
    }
    give(phase::running, *listening, "");
    std::unique_lock hold(state_);
    while (phase_ != phase::stopping) {
        changed_.wait_for(hold, std::chrono::milliseconds(500));
        if (phase_ != phase::stopping && ::waitpid(child, &status, WNOHANG) == child) {
            // It ended by itself: the next need starts it again.
            phase_ = phase::idle;
            url_.clear();
            child_ = -1;
            return;
        }
    }
    child_ = -1;
    hold.unlock();
    endChild(child, std::chrono::seconds(30));
}

void localEngine::stopChild() {
    {
        std::lock_guard hold(state_);
        if (phase_ == phase::running) phase_ = phase::stopping;
        changed_.notify_all();
    }
    if (keeper_.joinable()) keeper_.join();
}

namespace {

std::mutex enginesLock;

std::map<std::string, std::shared_ptr<localEngine>>& engines() {
    static std::map<std::string, std::shared_ptr<localEngine>> all;
    return all;
}

}  // namespace

std::shared_ptr<localEngine> engineFor(const std::string& folder, bool demo) {
    std::string key = fs::absolute(folder).lexically_normal().string();
    std::lock_guard hold(enginesLock);
    auto& all = engines();
    auto found = all.find(key);
    if (found != all.end()) return found->second;
    auto made = std::make_shared<localEngine>(key, demo);
    all.emplace(key, made);
    return made;
}

void stopEngines() {
    std::map<std::string, std::shared_ptr<localEngine>> ending;
    {
        std::lock_guard hold(enginesLock);
        ending.swap(engines());
    }
    ending.clear();
}

}  // namespace tallowmere
