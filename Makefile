# The two entry points of the project:
#   make demo   installs what is missing, builds the release tools and runs the main job
#   make test   installs what is missing, builds the sanitizer configuration and runs every test
SHELL := /bin/bash
.DEFAULT_GOAL := test

ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD ?= $(ROOT)/build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 40

# Debian packages each job needs. Installed only when one is missing.
BASE_PKGS := cmake ninja-build ccache g++ pkg-config nlohmann-json3-dev libsndfile1-dev libfftw3-dev
# libjack-jackd2-dev: the Standalone plays through JACK as well as ALSA.
# fonts-inter: two of the fonts the editor embeds (Inter Bold and Medium, OFL).
JUCE_PKGS := juce-modules-source libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev \
  libxinerama-dev libxcursor-dev libxext-dev libjack-jackd2-dev fonts-inter
# lilv-utils, sordi and lv2-dev: the host test reads and validates the LV2 bundle.
TEST_PKGS := $(BASE_PKGS) $(JUCE_PKGS) hydrogen-data libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev lua5.4 \
  lilv-utils sordi lv2-dev xvfb xdotool jackd2 x11-apps imagemagick matchbox-window-manager
DEMO_PKGS := $(BASE_PKGS) $(JUCE_PKGS) hydrogen-data
# The offline render next to a peer synthesizer: fluidsynth with a drum soundfont, GNU time for CPU and memory;
# librubberband-dev and libzita-convolver-dev: references of the time-stretch and convolution benchmarks
# (benchmarks only, never the plug-in).
BENCH_PKGS = $(TEST_PKGS) fluidsynth avldrums.lv2-soundfont time librubberband-dev libzita-convolver-dev

export CCACHE_BASEDIR := $(ROOT)
export CCACHE_SLOPPINESS := time_macros
export CCACHE_NOHASHDIR := 1

CMAKE_COMMON := -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache

define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
endef

.PHONY: demo test deps-demo deps-test deps-bench build-release build-test build-fuzz test-unit test-fuzz test-tsan bench clean install-plugin

deps-demo:
	$(call install_missing,$(DEMO_PKGS))

deps-test:
	$(call install_missing,$(TEST_PKGS))

build-release: deps-demo
	cmake -S $(ROOT) -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DTESK_TESTS=OFF -DTESK_WITH_JUCE=ON
	cmake --build $(BUILD)/release -j $(JOBS)

# Where the plug-in looks: ~/.vst3 and ~/.lv2 for hosts, the per-user data
# folder for the content, ~/.local/bin for the Standalone.
PLUGIN_ARTEFACTS = $(BUILD)/release/plugin/tesk_plugin_artefacts/Release
USER_DATA = $(if $(filter /%,$(XDG_DATA_HOME)),$(XDG_DATA_HOME),$(HOME)/.local/share)/Ardvo/PM-TESK
# The factory preset bank lives in the all-users data folder the plug-in
# searches first (the per-user one holds the user's own bank).
FACTORY_DATA ?= $(firstword $(filter /%,$(subst :, ,$(XDG_DATA_DIRS))) /usr/local/share)/Ardvo/PM-TESK

install-plugin: build-release
	@mkdir -p $(HOME)/.vst3 $(HOME)/.lv2 $(USER_DATA) $(HOME)/.local/bin
	@rm -rf $(HOME)/.vst3/PM-TESK.vst3 $(HOME)/.lv2/PM-TESK.lv2
	@cp -r $(PLUGIN_ARTEFACTS)/VST3/PM-TESK.vst3 $(HOME)/.vst3/
	@cp -r $(PLUGIN_ARTEFACTS)/LV2/PM-TESK.lv2 $(HOME)/.lv2/
	@cp $(PLUGIN_ARTEFACTS)/Standalone/PM-TESK $(HOME)/.local/bin/PM-TESK
	@cp $(BUILD)/release/content/TEInstrument.blob $(USER_DATA)/TEInstrument.blob
	@cp $(BUILD)/release/acknowledgments.rtf $(USER_DATA)/acknowledgments.rtf
	@echo "== plug-in installed:"
	@echo "   VST3:       $(HOME)/.vst3/PM-TESK.vst3"
	@echo "   LV2:        $(HOME)/.lv2/PM-TESK.lv2"
	@echo "   Standalone: $(HOME)/.local/bin/PM-TESK"
	@echo "   content:    $(USER_DATA)/TEInstrument.blob"
	@echo "   acknowledgments: $(USER_DATA)/acknowledgments.rtf"
	@if mkdir -p $(FACTORY_DATA) 2>/dev/null && rm -rf $(FACTORY_DATA)/Presets && \
	    cp -r $(BUILD)/release/presets $(FACTORY_DATA)/Presets && \
	    cp $(BUILD)/release/acknowledgments.rtf $(FACTORY_DATA)/acknowledgments.rtf; then \
	  echo "   factory presets: $(FACTORY_DATA)/Presets"; \
	else echo "   factory presets: $(FACTORY_DATA) is not writable, not installed (run as root or set FACTORY_DATA)"; fi

# System-wide installation from the release build, for every user: the
# bundles to $(PREFIX)/lib/vst3 and $(PREFIX)/lib/lv2, the Standalone to
# $(PREFIX)/bin with a desktop entry and an icon, the content to the all-users
# data folder $(PREFIX)/share/Ardvo/PM-TESK, licence and notices to
# $(PREFIX)/share/doc/pm-tesk. DESTDIR stages it elsewhere. uninstall removes
# what the last install listed in its manifest. package builds
# pm-tesk_<version>_<arch>.deb in build/release/package, its dependencies
# computed by dpkg-shlibdeps.
PREFIX ?= /usr/local
# dpkg-dev: dpkg-shlibdeps; file: how CPack finds the binaries to inspect;
# lintian: the packaging test checks the package with it.
PACKAGE_PKGS := dpkg-dev file
TEST_PKGS += $(PACKAGE_PKGS) lintian

.PHONY: install uninstall package deps-package

install: build-release
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)/release --prefix $(PREFIX) --strip

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/release/install_manifest.txt -P $(ROOT)/packaging/Uninstall.cmake

deps-package:
	$(call install_missing,$(PACKAGE_PKGS))

package: build-release deps-package
	cd $(BUILD)/release && cpack
	@ls $(BUILD)/release/package/*.deb

# The demo: 16 bars at 100 bpm (a bar is 105,840 samples at 44.1 kHz) with
# the host transport playing; phrase keys are pressed in the middle of bars,
# so each phrase starts on the following bar line: intro, groove, variation,
# fill, second groove, chorus, big fill, ending (latched).
DEMO_BAR := 105840
DEMO_KEYS := 60:1 62:3 64:11 65:15 67:19 72:23 76:27 83:29
DEMO_CHARACTERS := 0:rock 2:hiphop 5:blues
demo_notes = $(shell for k in $(DEMO_KEYS); do key=$${k%%:*}; half=$${k##*:}; \
  printf '%s:%s:100:2000,' $$((half * $(DEMO_BAR) / 2)) $$key; done)

demo: build-release install-plugin
	@echo "== main job: build the factory content and render the drum demo: every kit x three characters"
	$(BUILD)/release/tools/tesk-desc check $(BUILD)/release/content/TEInstrument.desc
	@mkdir -p $(ROOT)/out
	@set -o pipefail; kits="$$(cat $(BUILD)/release/content/kits.txt)"; \
	echo "$$kits" | sort -u | while read -r kit key; do \
	  for c in $(DEMO_CHARACTERS); do \
	    $(BUILD)/release/tools/tesk-render/tesk-render --content $(BUILD)/release/content/TEInstrument.blob \
	      --tempo 100 --seconds 40.4 --set Scripts/0/latch=1 --set Scripts/0/character=$${c%%:*} \
	      --notes "0:$$key:100:100,$(demo_notes)0:$$key:1:1" -o $(ROOT)/out/demo-$$kit-$${c##*:}.wav 2>/dev/null | head -n 1 || exit 1; \
	  done; \
	done
	@echo "== controls the editor binds to:"; \
	$(BUILD)/release/tools/tesk-render/tesk-render --content $(BUILD)/release/content/TEInstrument.blob --list-controls 2>/dev/null | head -n 15
	@echo "== demo renders written to $(ROOT)/out/demo-*.wav"

build-test: deps-test
	cmake -S $(ROOT) -B $(BUILD)/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DTESK_SANITIZE=ON -DTESK_WERROR=ON -DTESK_WITH_JUCE=ON
	cmake --build $(BUILD)/test -j $(JOBS)

build-fuzz: deps-test
	cmake -S $(ROOT) -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESK_FUZZ=ON -DTESK_TOOLS=OFF \
	  -DTESK_WITH_JUCE=ON -DTESK_JUCE_PLUGIN_HOSTING=OFF -DTESK_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzzers

test-unit: build-test
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD)/test --output-on-failure -j $(JOBS)

test-fuzz: build-fuzz
	ctest --test-dir $(BUILD)/fuzz --output-on-failure -j $(JOBS)

# The streaming code, the engine facade, engines sharing one content file and
# the plug-in processor (audio, host automation and message-thread work at
# once) cross threads: their tests also
# run under ThreadSanitizer. The processor's test needs JUCE, instrumented too
# so its locks and atomics are seen, and the factory content (its tools build
# in seconds); JUCE's plug-in hosting is left out to keep this build short.
test-tsan: deps-test
	cmake -S $(ROOT) -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESK_TSAN=ON -DTESK_WERROR=ON \
	  -DTESK_TOOLS=ON -DTESK_WITH_JUCE=ON -DTESK_JUCE_PLUGIN_HOSTING=OFF
	cmake --build $(BUILD)/tsan -j $(JOBS) --target test_streaming test_facade test_tethreads test_instmem
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(BUILD)/tsan --output-on-failure -j $(JOBS) -R '^(streaming\.|Facade|ProcessorThreads\.|InstanceSharing\.)'

test: test-fuzz test-tsan test-unit

# The engine's benchmarks, and BM_plugin: the product processor over the
# factory content, its figures next to the engine alone (it needs the JUCE build).
bench:
	$(call install_missing,$(BENCH_PKGS))
	cmake -S $(ROOT) -B $(BUILD)/bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DTESK_TESTS=OFF -DTESK_BENCH=ON \
	  -DTESK_WITH_JUCE=ON
	cmake --build $(BUILD)/bench -j $(JOBS) --target benchmarks tesk-render tesk-pattern factory_content
	@for b in $(BUILD)/bench/bench/BM_*; do echo "== $$b"; $$b; done
	@echo "== script VM against Lua 5.4"; $(ROOT)/bench/script_vs_lua.sh $(BUILD)/bench/bench/BM_script
	@echo "== offline render against fluidsynth"; $(ROOT)/bench/peer_render.sh $(BUILD)/bench

clean:
	rm -rf $(BUILD)
