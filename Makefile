# Entry points: `make run`, `make test`, `make bench`. Every target does its own set-up on a fresh
# machine (virtual environments, Debian's GoogleTest, the build) and is fast when nothing changed.

VENV      := .venv
VENV312   := .venv-3.12
PY        := $(VENV)/bin/python
PY312     := $(VENV312)/bin/python
DIST      := build/dist
CMAKE     := $(VENV)/bin/cmake
JOBS      := $(shell nproc)
FEN       ?= rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1
DEPTH     ?= 5

CMAKE_FLAGS := -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) -DKESTROVANE_WERROR=ON

.PHONY: all wheel install run test test-cpp test-sanitize test-python bench clean

all: install

$(VENV)/.ready: pyproject.toml scripts/find-python
	test -x $(PY) || "$$(scripts/find-python 3.13 3.12)" -m venv $(VENV)
	$(PY) -m pip install -q --upgrade pip
	$(PY) -m pip install -q "scikit-build-core>=0.10" "cmake>=3.26" ninja pytest chess
	touch $@

$(VENV312)/.ready: scripts/find-python
	test -x $(PY312) || "$$(scripts/find-python 3.12)" -m venv $(VENV312)
	$(PY312) -m pip install -q --upgrade pip
	$(PY312) -m pip install -q pytest chess
	touch $@

/usr/include/gtest/gtest.h:
	apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq libgtest-dev

# One abi3 wheel, installed into both interpreters' environments.
wheel: $(VENV)/.ready
	rm -rf $(DIST)
	$(PY) -m pip wheel -q --no-build-isolation --no-deps -w $(DIST) .

install: wheel $(VENV312)/.ready
	$(PY) -m pip install -q --force-reinstall --no-deps $(DIST)/*.whl
	$(PY312) -m pip install -q --force-reinstall --no-deps $(DIST)/*.whl

run: install
	$(PY) bench/show.py "$(FEN)" $(DEPTH)

# The C++ tests, optimised and under AddressSanitizer + UndefinedBehaviorSanitizer.
test-cpp: $(VENV)/.ready /usr/include/gtest/gtest.h
	$(CMAKE) -S . -B build/release $(CMAKE_FLAGS) -DKESTROVANE_TESTS=ON >/dev/null
	$(CMAKE) --build build/release -j $(JOBS)
	cd build/release && ../../$(VENV)/bin/ctest --output-on-failure -j $(JOBS)

test-sanitize: $(VENV)/.ready /usr/include/gtest/gtest.h
	$(CMAKE) -S . -B build/sanitize $(CMAKE_FLAGS) -DKESTROVANE_TESTS=ON \
	    -DKESTROVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(CMAKE) --build build/sanitize -j $(JOBS)
	cd build/sanitize && ../../$(VENV)/bin/ctest --output-on-failure -j $(JOBS)

# The Python contract, on 3.13 and 3.12 with the same wheel.
test-python: install
	$(PY) -m pytest -q
	$(PY312) -m pytest -q

test: test-cpp test-sanitize test-python

bench: install
	$(CMAKE) -S . -B build/bench $(CMAKE_FLAGS) -DKESTROVANE_BENCH=ON >/dev/null
	$(CMAKE) --build build/bench -j $(JOBS)
	for script in bench/*_bench.py; do $(PY) $$script --build build/bench || exit 1; done

clean:
	rm -rf build $(VENV) $(VENV312)
