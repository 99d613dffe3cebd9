# The two commands a new machine needs: `make run` and `make test`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
PREFIX ?= /usr/local
# More CMake settings for the configure step, e.g. CMAKE_FLAGS=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON.
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test install package clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	$(BUILD)/quiltwell

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package in $(BUILD): quiltwell_VERSION_ARCH.deb, for `apt-get install ./FILE`, built
# by dpkg-buildpackage from a copy of the tracked files.
package: deps
	scripts/build-package.sh $(BUILD)

clean:
	rm -rf $(BUILD)
