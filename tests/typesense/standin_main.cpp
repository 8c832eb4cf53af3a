// The Typesense stand-in as a program: `typesense-standin [--key KEY] [--port PORT] [--data FILE]` serves
// the data set (the demo collections by default) until it is stopped, and prints its URL first.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "typesense/standin.h"

int main(int argc, char** argv) {
    std::string key = "standin-key";
    std::string data = TYPESENSE_DEMO_DATA;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--key") key = argv[i + 1];
        else if (option == "--port") port = std::stoi(argv[i + 1]);
        else if (option == "--data") data = argv[i + 1];
    }
    std::ifstream file(data);
    std::string text(std::istreambuf_iterator<char>(file), {});
    auto collections = tallowmere::standin::readDataSet(text);
    if (!collections) {
        std::fprintf(stderr, "%s: %s\n", data.c_str(), collections.error().c_str());
        return 1;
    }
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    tallowmere::standin::server server(std::move(*collections), key);
    if (auto started = server.start(port); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopping, &signal);
    return 0;
}
