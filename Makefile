# The two commands: `make run` and `make test`.
# Both first install the Debian packages that are missing (as root), then build.

PACKAGES := build-essential cmake ninja-build pkg-config git \
	libgtest-dev libgmock-dev libbenchmark-dev \
	libsdl2-dev libimgui-dev libvulkan-dev libgles-dev libegl-dev mesa-vulkan-drivers \
	libfreetype-dev libfontconfig-dev fonts-inter fonts-firacode python3-fonttools \
	nlohmann-json3-dev libpcre2-dev libicu-dev libvterm-dev libstb-dev libwebp-dev librsvg2-dev \
	libssl-dev libdbus-1-dev libxcb1-dev zenity \
	racket racket-doc xvfb x11-xserver-utils xdotool imagemagick ffmpeg xclip wl-clipboard dbus-daemon python3-gi universal-ctags

JOBS ?= $(shell nproc)
# Tests run on three quarters of the cores (at least two). A windowed test
# keeps more processes busy than ctest counts (its Xvfb, the program, two or
# three Racket processes), and with every core busy each job ran at about
# half its speed: on eight cores, -j 8 took as long as -j 6 and a quarter
# more CPU.
TEST_JOBS ?= $(shell n=$$(( $(JOBS) * 3 / 4 )); [ $$n -ge 2 ] && echo $$n || echo 2)
ARGS ?=
export LSAN_OPTIONS := suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0
export ASAN_OPTIONS := detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1

.PHONY: run test deps build build-test bench fuzz clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:" $$missing; \
	    export DEBIAN_FRONTEND=noninteractive; \
	    apt-get update -qq && apt-get install -y -qq --no-install-recommends $$missing </dev/null; \
	  else \
	    echo "Missing packages. Run: sudo apt-get install -y" $$missing; exit 1; \
	  fi; \
	fi

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANDREL_TESTS=OFF >/dev/null
	cmake --build build -j $(JOBS) --target vandrel

run: build
	./build/vandrel $(ARGS)

build-test: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANDREL_SANITIZE=ON -DVANDREL_WERROR=ON >/dev/null
	cmake --build build-test -j $(JOBS)

test: build-test
	cd build-test && ctest --output-on-failure -j $(TEST_JOBS) --timeout 900

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANDREL_TESTS=OFF -DVANDREL_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)

# The libFuzzer targets of tests/fuzz, built with clang into build-fuzz/
# (run one with e.g. build-fuzz/tests/fuzz/fuzz_lexer -max_total_time=300).
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
fuzz: deps
	@missing=$$(for p in $(FUZZ_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then echo "Missing packages for fuzzing. Run: sudo apt-get install -y" $$missing; exit 1; fi
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
	  -DCMAKE_CXX_COMPILER=clang++-14 -DVANDREL_FUZZ=ON -DVANDREL_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

clean:
	rm -rf build build-test build-bench build-fuzz
