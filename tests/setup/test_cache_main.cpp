// The test_cache fixture: installs the backend programs into the test run's
// shared cache and compiles them, once, before the tests that start racket
// or the program; they find them compiled there (or seeded from there).
#include <cstdio>

#include "racket/runner_support.h"

int main() {
    const vandrel::test::InstalledBackend installed(vandrel::test::shared_backend_base());
    if (!installed.env) {
        std::fprintf(stderr, "the backend programs could not be installed: %s\n", installed.problem.c_str());
        return 1;
    }
    std::printf("backend programs compiled in %s\n", installed.env->folder.c_str());
    return 0;
}
