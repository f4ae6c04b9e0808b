#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // Writes to a backend that has gone away must fail with EPIPE, not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("1.0.0-beta.11");
        return 0;
    }
    return 0;
}
