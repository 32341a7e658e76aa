# The two entry points: `make run` builds and starts the launcher, `make test`
# builds everything and runs every test. Both install what they need first.
.PHONY: run test build setup clean

setup:
	scripts/setup

build: setup
	scripts/build

run: build
	scripts/run

test: setup
	scripts/test

clean:
	rm -rf build
