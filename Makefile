.PHONY: run test build bootstrap clean

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@scripts/build release

run: build
	@scripts/run

test: bootstrap
	@scripts/test

clean:
	rm -rf build apps/desktop/dist
