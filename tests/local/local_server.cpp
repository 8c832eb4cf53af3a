#include "local/local_server.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace tallowmere {

namespace {

namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

std::string randomPassword() {
    static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::string password;
    for (int i = 0; i < 20; ++i) {
        password += letters[source() % letters.size()];
    }
    return password;
}

// The passwords of the users file in `folder`.
std::map<std::string, std::string> filePasswords(const std::string& folder) {
    std::map<std::string, std::string> found;
    std::ifstream file(folder + "/users");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        size_t first = line.find('\t');
        size_t second = line.find('\t', first + 1);
        if (first != std::string::npos && second != std::string::npos) {
            found[line.substr(0, first)] = line.substr(first + 1, second - first - 1);
        }
    }
    return found;
}

// Writes "NAME:PASSWORD" lines to a new file only this user may read; gives its path.
std::expected<std::string, std::string> writePasswords(const std::map<std::string, std::string>& passwords) {
    std::string path = (fs::temp_directory_path() / "tallowmere-local-passwords-XXXXXX").string();
    int file = ::mkstemp(path.data());  // mode 0600
    if (file < 0) return std::unexpected(std::string("cannot make a passwords file"));
    std::string text;
    for (const auto& [name, password] : passwords) text += name + ":" + password + "\n";
    bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    if (!written) {
        ::unlink(path.c_str());
        return std::unexpected("cannot write " + path);
    }
    return path;
}

// What identifies the server binary the demo template was made with.
std::string binaryStamp() {
    struct stat facts {};
    ::stat(TALLOWMERE_LOCAL_BINARY, &facts);
    return std::to_string(facts.st_size) + ":" + std::to_string(facts.st_mtim.tv_sec) + "\n";
}

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Makes the demo template once per build tree (loading the demo data takes a while), shared by every
// test process through a lock file.
std::expected<void, std::string> ensureDemoTemplate() {
    std::string folder = TALLOWMERE_LOCAL_DEMO_TEMPLATE;
    int lock = ::open((folder + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        return std::unexpected("cannot lock " + folder + ".lock");
    }
    std::expected<void, std::string> result;
    std::string stamp = binaryStamp();
    if (fileText(folder + "/made-by") != stamp) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder, ignored);
        localServer maker;
        localServerOptions making;
        making.dataFolder = folder;
        making.users = {"default"};
        making.demo = true;
        making.readySeconds = 600;
        auto started = maker.start(making);
        if (!started) {
            result = std::unexpected("making the demo template: " + started.error());
        } else if (maker.stop() != 0) {
            result = std::unexpected(std::string("making the demo template: the server did not stop cleanly"));
        } else {
            std::ofstream(folder + "/made-by") << stamp;
        }
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return result;
}

std::expected<void, std::string> copyDemoTemplate(const std::string& into) {
    if (auto made = ensureDemoTemplate(); !made) {
        return made;
    }
    std::error_code failed;
    // The engine links its tables' folders by relative symbolic links: copy them as links.
    auto how = fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing;
    fs::copy(TALLOWMERE_LOCAL_DEMO_TEMPLATE, into, how, failed);
    if (failed) {
        return std::unexpected("copying the demo template: " + failed.message());
    }
    fs::remove(fs::path(into) / "made-by", failed);
    return {};
}

// Reads the server's standard output until its "listening on" line; gives the URL in it.
std::expected<std::string, std::string> awaitListening(int output, pid_t pid, int seconds) {
    std::string received;
    auto deadline = clock::now() + std::chrono::seconds(seconds);
    constexpr std::string_view mark = "listening on ";
    while (clock::now() < deadline) {
        size_t at = received.find(mark);
        size_t end = at == std::string::npos ? at : received.find('\n', at);
        if (end != std::string::npos) {
            return received.substr(at + mark.size(), end - at - mark.size());
        }
        pollfd waiting{output, POLLIN, 0};
        if (::poll(&waiting, 1, 200) > 0) {
            char chunk[512];
            ssize_t got = ::read(output, chunk, sizeof chunk);
            if (got > 0) {
                received.append(chunk, static_cast<size_t>(got));
                continue;
            }
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return std::unexpected("tallowmere-local exited with status " + std::to_string(WEXITSTATUS(status)) +
                                   " before listening");
        }
    }
    return std::unexpected("tallowmere-local did not listen within " + std::to_string(seconds) + " seconds");
}

size_t collect(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

}  // namespace

localServer::~localServer() {
    stop();
    if (temporary_ && !folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

std::expected<std::string, std::string> localServer::start(const localServerOptions& options) {
    if (pid_ > 0) {
        return std::unexpected(std::string("already started"));
    }
    if (folder_.empty()) {
        if (options.dataFolder.empty()) {
            std::string pattern = (fs::temp_directory_path() / "tallowmere-local-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                return std::unexpected(std::string("cannot make a temporary folder"));
            }
            folder_ = pattern;
            temporary_ = true;
        } else {
            folder_ = options.dataFolder;
        }
        if (options.demo && temporary_) {
            if (auto copied = copyDemoTemplate(folder_); !copied) {
                return std::unexpected(copied.error());
            }
        }
    }
    // The server ends with this process, so that a test that crashes leaves none behind.
    std::vector<std::string> arguments = {TALLOWMERE_LOCAL_BINARY, "--data", folder_, "--port", "0",
                                          "--parent", std::to_string(::getpid())};
    if (options.demo) {
        arguments.push_back("--demo");
    }
    passwords_.clear();
    std::string passwordsFile;
    if (!options.usersFile) {
        for (const std::string& name : options.users) passwords_[name] = randomPassword();
        auto written = writePasswords(passwords_);
        if (!written) return std::unexpected(written.error());
        passwordsFile = *written;
        arguments.push_back("--users-file");
        arguments.push_back(passwordsFile);
    }
    // The server reads the passwords at start; they lie on disk no longer than that.
    struct removal {
        const std::string& path;
        ~removal() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    } removeAfterStart{passwordsFile};
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return std::unexpected(std::string("cannot make a pipe"));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        pid_ = -1;
        return std::unexpected("cannot start " + arguments[0]);
    }
    auto listening = awaitListening(output[0], pid_, options.readySeconds);
    ::close(output[0]);  // the server ignores a closed standard output
    if (!listening) {
        stop();
        return std::unexpected(listening.error());
    }
    if (options.usersFile) {
        passwords_ = filePasswords(folder_);
    }
    url_ = *listening;
    port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    return url_;
}

int localServer::stop(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, signal);
    int status = 0;
    auto deadline = clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string localServer::password(const std::string& user) const {
    auto found = passwords_.find(user);
    return found == passwords_.end() ? std::string() : found->second;
}

std::expected<std::string, std::string> localServer::query(std::string_view statement) const {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return std::unexpected(std::string("cannot make a curl handle"));
    }
    std::string body;
    std::string user = "X-ClickHouse-User: default";
    std::string key = "X-ClickHouse-Key: " + password("default");
    curl_slist* headers = curl_slist_append(nullptr, user.c_str());
    headers = curl_slist_append(headers, key.c_str());
    std::string target = url_ + "/";
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, statement.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(statement.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        return std::unexpected(std::string("request failed: ") + curl_easy_strerror(result));
    }
    if (status != 200) {
        return std::unexpected("status " + std::to_string(status) + ": " + body);
    }
    return body;
}

}  // namespace tallowmere
