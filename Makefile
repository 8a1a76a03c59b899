# Set-up commands for a fresh Debian 12 machine (see README.md).
.PHONY: run test build deb clean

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

deb:
	scripts/setup.sh --deb
	scripts/build-deb.sh

clean:
	rm -rf build
