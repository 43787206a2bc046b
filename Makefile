# Two commands do all the set-up on a fresh Debian 12 machine:
#   make run    install what is missing, build, start the machine server in the foreground
#   make test   install what is missing, build, run every test
# Set-up output goes to standard error, so the server's address is the first line on
# standard output.
BUILD ?= build
JOBS ?= 2

.PHONY: run test deps build format bench

deps:
	@sh scripts/deps.sh >&2

build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja >&2
	@cmake --build $(BUILD) -j$(JOBS) >&2

run: build
	@exec ./$(BUILD)/server/corvane serve

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

bench: build
	@cmake --build $(BUILD) --target bench_startup bench_doc bench_node_put bench_sheets bench_live >&2
	@./$(BUILD)/bench/bench_startup
	@sh bench/forward.sh $(BUILD)
	@cmake --build $(BUILD) --target bench_place bench_cli
	@./$(BUILD)/bench/doc/bench_doc
	@./$(BUILD)/bench/doc/bench_node_put
	@./$(BUILD)/bench/sheets/bench_sheets
	@./$(BUILD)/bench/live/bench_live
