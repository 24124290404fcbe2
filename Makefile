# The two commands of the README:
#   make play   plays the game (a window when a display is there, otherwise
#               the headless demo)
#   make test   builds everything and runs every test
# Both install the Debian packages they need when they are missing.

BUILD ?= build
PACKAGES := cmake ninja-build g++ pkg-config \
	libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri \
	libsdl2-dev libx11-dev libpng-dev libxxhash-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core \
	libgif-dev libimagequant-dev libdw-dev libelf-dev libunicorn-dev \
	googletest libgtest-dev libbenchmark-dev xvfb xdotool xauth help2man \
	g++-arm-linux-gnueabihf emscripten chromium python3-websocket python3-pil ffmpeg
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test play rebaseline install clean web architecture

all: build

# Installs only what dpkg does not already list as installed.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake --preset default -B $(BUILD)

build: configure
	cmake --build $(BUILD)

# The window tests need an X server: without a display they run under Xvfb,
# which must not reset when its last client leaves (a client connecting just
# then is refused).
# The page is built first, for the browser test (tests/web).
test: build web
	@if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null; then \
	  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc); \
	else \
	  ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc); \
	fi

# The page: the game and the simulator's core built with emscripten into
# out/web/ (index.html, hsim.js, hsim.wasm, hsim.data), which any static
# file server serves: python3 -m http.server --bind 127.0.0.1 -d out/web.
# The native build makes its data (textures.bar, the glyph atlas) first.
# Debian's emcc needs Debian's node modules where another node is installed.
WEB_BUILD ?= build-web
web: build
	@[ -f $(WEB_BUILD)/build.ninja ] || NODE_PATH=/usr/share/nodejs cmake --preset web -B $(WEB_BUILD) -DHS_HOST_BUILD=$(abspath $(BUILD))
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)

play: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/hsim; \
	else \
	  sh assets/play-headless.sh $(BUILD); \
	fi

# Installs hsim, barpack, the game and the applet kit under PREFIX (bin/,
# lib/hsim/, share/hsim/, include/hsim/, ...; see cmake/kit.cmake), as
# cmake --install does; DESTDIR=... stages it for a package.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Rewrites tests/golden from the current build's demo run and the examples'
# runs, with the Mesa build that drew them (mesa-version.txt): review the new
# frames before committing them.
rebaseline: build
	$(BUILD)/e2e_tests --rebaseline --gtest_filter='*Golden*'

# Draws docs/architecture.svg again from the sources' includes: the rooms
# (folders) and the arrows between them, laid out by Graphviz. A test fails
# while the drawing is not of today's rooms.
architecture: build
	@$(MAKE) --no-print-directory deps PACKAGES=graphviz
	$(BUILD)/layering_check --dot . tests/layering/rules.txt | dot -Tsvg -o docs/architecture.svg

# Measures the module and the simulator against their targets and prints
# the table bench/README.md explains. Not part of test: it measures. apitrace
# gives the trace replay only, so it is installed here, not in PACKAGES.
# BENCH_ARGS go to the script: `make bench BENCH_ARGS=--quick` checks it in
# a minute, `BENCH_ARGS="--pairs 11"` measures longer.
BENCH_PACKAGES := apitrace python3
BENCH_ARGS :=
.PHONY: bench
bench: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	@if [ -z "$$DISPLAY" ]; then \
	  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" python3 bench/run_bench.py $(BENCH_ARGS) $(BUILD); \
	else \
	  python3 bench/run_bench.py $(BENCH_ARGS) $(BUILD); \
	fi

# Checks beyond make test, each in a build folder of its own; .ci/run runs
# them after make test.
.PHONY: test-asan valgrind test-arm test-i686 fuzz
XVFB := xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
# Mesa's EGL and driver are preloaded so they stay mapped until the leak
# check at exit: a library unloaded before it leaves leaks no name could
# match. sanitize/lsan.supp leaves out leaks in other libraries only. Left
# out here: a run where the applet keeps objects on purpose (the simulator
# reports them and leaves them to the exit), the real-time window sessions
# whose key presses need the speed of an unsanitized build (a recording, the
# rewind key, F7 and F9, the chaos applet's window rows), the 22,000 frames
# that show the memory of a long run staying flat, the bench's smoke run (it
# measures; a sanitized build measures nothing), and the web page's test
# (python and chromium are no sanitized programs to preload the runtime
# into; make test runs it).
ASAN_BUILD ?= build-asan
# Every call takes several times as long there: the watchdog's limits too.
ASAN_WATCHDOG_SCALE ?= 4
ASAN_SKIP := ObjectsTheAppletKeptAreLeaksToo|AWindowRecordingReplaysHeadlessFrameForFrame|TheRewindKeyGoesBack|F7KeepsTheState|FramesInFlight|script_smoke|web\.page|chaos_window
ASAN_PRELOAD = $(shell gcc -print-file-name=libasan.so) \
	/usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0 /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
test-asan: deps
	@[ -f $(ASAN_BUILD)/build.ninja ] || cmake --preset asan -B $(ASAN_BUILD)
	cmake --build $(ASAN_BUILD)
	$(if $(DISPLAY),,$(XVFB)) env LD_PRELOAD="$(ASAN_PRELOAD)" \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/sanitize/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 HSIM_WATCHDOG_SCALE=$(ASAN_WATCHDOG_SCALE) \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $$(nproc) -E '$(ASAN_SKIP)'

# The headless demo's first frames on real Mesa under valgrind: no memory
# error, and no leak but those sanitize/valgrind.supp names in other libraries.
# Without the watchdog: a start-up under valgrind takes seconds.
VALGRIND_FRAMES ?= 60
valgrind: build
	@$(MAKE) --no-print-directory deps PACKAGES=valgrind
	valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
	  --show-leak-kinds=definite --keep-debuginfo=yes --num-callers=40 \
	  --suppressions=sanitize/valgrind.supp \
	  $(BUILD)/hsim --headless --watchdog 0 --seed $$(cat assets/demo.seed) --input assets/demo.script \
	  --frames $(VALGRIND_FRAMES) --screenshot $(BUILD)/valgrind-last.png

# The module and its unit tests for the handset's 32-bit ARM, run under
# qemu-arm (then the ARM builds of the game and the examples in build/hsim's
# emulated ARM core: the tests arm.*, part of test too), and for
# 32-bit x86. Debian's multilib conflicts with the ARM
# cross compiler, so 32-bit x86 uses Debian's i686 cross compiler too.
CROSS_PACKAGES := cmake ninja-build googletest
CROSS_PACKAGES_arm := g++-arm-linux-gnueabihf qemu-user
CROSS_PACKAGES_i686 := g++-i686-linux-gnu
test-arm test-i686: test-%:
	@$(MAKE) --no-print-directory deps PACKAGES="$(CROSS_PACKAGES) $(CROSS_PACKAGES_$*)"
	@[ -f build-$*/build.ninja ] || cmake --preset $* -B build-$*
	cmake --build --preset $*
	ctest --preset $* -j $$(nproc)
	$(if $(filter arm,$*),@$(MAKE) --no-print-directory test-arm-hsim)

.PHONY: test-arm-hsim
test-arm-hsim: build
	ctest --test-dir $(BUILD) --output-on-failure -R '^arm\.' -j $$(nproc)

# The chaos applet run every way hsim promises gives the same frames, for
# seeds 1 to SEEDS (tests/chaos), then the window rows for the same seeds,
# each on a private Xvfb server, skipped where Xvfb or xdotool is not
# installed; make test runs the first 8 of both.
SEEDS ?= 8
.PHONY: chaos
chaos: build
	$(BUILD)/chaos_tests --seeds $(SEEDS)
	$(BUILD)/chaos_window_tests --seeds $(SEEDS)

# Each fuzz target for FUZZ_SECONDS from its seeds (see fuzz/run.sh).
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
fuzz:
	@$(MAKE) --no-print-directory deps PACKAGES="cmake ninja-build clang libclang-rt-14-dev"
	@[ -f $(FUZZ_BUILD)/build.ninja ] || cmake --preset fuzz -B $(FUZZ_BUILD)
	cmake --build $(FUZZ_BUILD)
	sh fuzz/run.sh $(abspath $(FUZZ_BUILD)) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-arm build-i686 $(FUZZ_BUILD) out
