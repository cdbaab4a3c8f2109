.PHONY: run test build bench fuzz bootstrap clean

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

fuzz: bootstrap
	@scripts/fuzz $(or $(FUZZ_SECONDS),300)

clean:
	rm -rf build apps/desktop/dist
