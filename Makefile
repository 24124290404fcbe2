# The two commands of the README:
#   make play   plays the game (a window when a display is there, otherwise
#               the headless demo)
#   make test   builds everything and runs every test
# Both install the Debian packages they need when they are missing.

BUILD ?= build
PACKAGES := cmake ninja-build g++ pkg-config \
	libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri \
	libsdl2-dev libpng-dev libxxhash-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core \
	libgif-dev libimagequant-dev \
	googletest libgtest-dev libbenchmark-dev xvfb xdotool xauth
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build test play rebaseline clean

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

# The window tests need an X server: without a display they run under Xvfb.
test: build
	@if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null; then \
	  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc); \
	else \
	  ctest --test-dir $(BUILD) --output-on-failure -j $$(nproc); \
	fi

play: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/hsim; \
	else \
	  sh assets/play-headless.sh $(BUILD); \
	fi

# Rewrites tests/golden from the current build's demo run: review the new
# frames before committing them.
rebaseline: build
	$(BUILD)/e2e_tests --rebaseline --gtest_filter='*Golden*'

# Measures the module and the simulator against their targets and prints
# the table bench/README.md explains. Not part of test: it measures. apitrace
# gives the replay limit only, so it is installed here, not in PACKAGES.
BENCH_PACKAGES := apitrace python3
.PHONY: bench
bench: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	@if [ -z "$$DISPLAY" ]; then \
	  xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/run_bench.py $(BUILD); \
	else \
	  python3 bench/run_bench.py $(BUILD); \
	fi

clean:
	rm -rf $(BUILD) out
