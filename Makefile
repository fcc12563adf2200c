# make run   builds the Release configuration and starts tav (ARGS=... passes arguments;
#            PGO=0 builds it without profile-guided optimisation)
# make test  builds the test configuration (sanitizers) and the Release program, and runs every
#            test: the script and terminal tests against both
# make check builds the test configuration alone and runs its unit and script tests, for the
#            edit loop (make test stays the gate)
JOBS ?= $(shell nproc)
ARGS ?=
PGO ?= 1

FUZZ_COUNT ?= 100000
FUZZ_SEED ?= 1

.PHONY: run test check setup build build-test bench fuzz clean

# A compiler cache, where one is installed, keeps the objects of earlier builds of any checkout.
# Objects are found again across folders: paths are taken relative to the checkout, and the
# precompiled test header is trusted as the cache's manual says it may be.
ifneq ($(shell command -v ccache 2>/dev/null),)
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime
endif

setup:
	@bash tools/setup.sh

# Configures a build folder only when it is new or asked for other settings: a configure records
# the build's moment, which rebuilds the program; once configured, CMake configures again when
# its own sources or the checked-out commit change.
configure = @settings='$(2)'; \
	if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/make-settings 2>/dev/null)" != "$$settings" ]; then \
	  cmake -S . -B $(1) -G Ninja $$settings >/dev/null && echo "$$settings" >$(1)/make-settings; \
	fi

# Profile-guided: an instrumented tav in build/release-training runs the training programs (again
# whenever it was rebuilt), then build/release is compiled with their counts. PGO=0 builds
# build/release without.
build: setup
ifeq ($(PGO),0)
	$(call configure,build/release,-DCMAKE_BUILD_TYPE=Release -DTAV_PROFILE=)
else
	$(call configure,build/release-training,-DCMAKE_BUILD_TYPE=Release -DTAV_PROFILE=generate)
	@cmake --build build/release-training -j $(JOBS) --target profile
	$(call configure,build/release,-DCMAKE_BUILD_TYPE=Release -DTAV_PROFILE=use \
	  -DTAV_PROFILE_DATA=$(CURDIR)/build/release-training/profile)
endif
	@cmake --build build/release -j $(JOBS) --target tav

run: build
	./build/release/tav $(ARGS)

build-test: setup
	@cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAV_SANITIZE=ON >/dev/null
	@cmake --build build/test -j $(JOBS)

# The program tests also run against the Release tav that `make run` builds; the two builds go
# side by side, as each has serial stretches (linking, the profile's training).
test:
	@$(MAKE) --no-print-directory -j2 build-test build
	@cmake -S . -B build/test -DTAV_RELEASE_PROGRAM=$(CURDIR)/build/release/tav >/dev/null
	cd build/test && ctest --output-on-failure -j $(JOBS)

check: build-test
	cd build/test && ctest --output-on-failure -j $(JOBS) -L check

# Fuzzes the loader, the decompressors, the TAVBIN reader, the image codecs and the text of numbers
# with FUZZ_COUNT inputs each under the sanitizers; the input that ended a failing run is left in
# build/test/fuzz-current-<target>.bin (loader, decompress, tavbin, image or numbers).
fuzz: build-test
	cd build/test && ./tools/tav_fuzz loader $(FUZZ_COUNT) $(FUZZ_SEED) ../../tests/tav
	cd build/test && ./tools/tav_fuzz decompress $(FUZZ_COUNT) $(FUZZ_SEED)
	cd build/test && ./tools/tav_fuzz tavbin $(FUZZ_COUNT) $(FUZZ_SEED)
	cd build/test && ./tools/tav_fuzz image $(FUZZ_COUNT) $(FUZZ_SEED)
	cd build/test && ./tools/tav_fuzz numbers $(FUZZ_COUNT) $(FUZZ_SEED)
	cd build/test && ../../tools/fuzz/calls.sh ./tav $(FUZZ_COUNT) $(FUZZ_SEED)

bench: build
	@cmake --build build/release -j $(JOBS) --target benches
	@for b in build/release/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
