.PHONY: run test build bench bootstrap clean

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@scripts/build release

run: build
	@scripts/run

test: bootstrap
	@scripts/test

bench: build
	@scripts/bench

clean:
	rm -rf build apps/desktop/dist
