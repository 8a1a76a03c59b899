# Set-up commands for a fresh Debian 12 machine (see README.md).
.PHONY: run test build clean

run:
	scripts/setup.sh
	cmake --preset release
	cmake --build --preset release
	build/release/quillmere

test:
	scripts/setup.sh --tests
	scripts/run-tests.sh

build:
	scripts/setup.sh
	cmake --preset debug
	cmake --build --preset debug

clean:
	rm -rf build
