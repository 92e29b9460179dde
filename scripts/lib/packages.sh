# ensure_packages PKG...: installs the Debian packages that are missing, with apt-get as root and
# sudo otherwise. A fresh machine has no package lists, so they are fetched once first.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing missing packages: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}

# Packages every build of the library, its tests and its tools need.
build_packages=(cmake ninja-build g++ qtbase5-dev libeigen3-dev libgtest-dev libbenchmark-dev
                nlohmann-json3-dev
                libcli11-dev)

# The formatting check of scripts/test.
format_packages=(clang-format)

# ensure_architecture ARCH: lets dpkg install packages of a foreign architecture (Debian
# multiarch, e.g. i386 next to amd64). The package lists lack that architecture until the next
# apt-get update, which ensure_packages runs because the ARCH packages are still missing.
ensure_architecture() {
  local arch=$1
  [ "$(dpkg --print-architecture)" = "$arch" ] && return 0
  dpkg --print-foreign-architectures | grep -qx "$arch" && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Adding the $arch package architecture"
  "${sudo[@]}" dpkg --add-architecture "$arch"
}

# Packages the 32-bit x86 build needs next to build_packages: the multilib compiler and the i386
# builds of the libraries it links (Eigen and nlohmann-json are headers, shared by both).
i386_packages=(g++-multilib qtbase5-dev:i386 libgtest-dev:i386)

# The cross compiler that checks the public records under the 32-bit Windows ABI.
mingw_packages=(g++-mingw-w64-i686)

# Debian's Python packages for the demo's metrics and pictures (tools/velmora_report.py) and
# their tests, used through /usr/bin/python3.
demo_python_packages=(python3 python3-numpy python3-scipy python3-matplotlib)

# The page velmora-sim and velmora-replay write by default (view.html, tools/view/): Debian's
# python3 with plotly.js (python3-plotly) and the metrics' numpy and scipy.
view_packages=(python3 python3-numpy python3-scipy python3-plotly)

# The page's test loads it in a real browser: Debian's Chromium, headless.
browser_test_packages=(chromium)

# The Python extension module velmora (python/) for Debian's python3, and its tests: pandas for
# velmora.to_frame, what builds its wheel and installs it into a virtual environment, mypy for
# the stub test, and plotly for the pages of velmora.view and run_scenario.
python_module_packages=(pybind11-dev python3-dev python3-pytest python3-numpy python3-pandas
                        python3-build python3-setuptools python3-wheel python3-venv python3-mypy
                        python3-plotly python3-scipy)

# velmora-sweep (python/velmora/_sweep.py) and its tests: Dask's distributed scheduler and
# workers, the progress bar, and psutil, with which the tests find a worker process to kill.
sweep_packages=(python3-dask python3-distributed python3-tqdm python3-psutil)

# The Debian packages (scripts/package): dpkg-shlibdeps, and file and readelf, with which CPack
# finds the shared libraries; help2man for the tools' manual pages; lintian; pkg-config and make
# for the make host built against the packages.
package_packages=(dpkg-dev file binutils help2man lintian pkg-config make)

# The recording replay (tools/replay): Debian's tshark decodes the ASTERIX blocks.
replay_packages=(tshark)

# The live tracker (tools/live): Debian's cpp-httplib serves its page (found with pkg-config); its
# tests decode CAT062 with tshark (above) and load the page with Chromium (browser_test_packages).
live_packages=(libcpp-httplib-dev pkg-config)

# The Windows build (scripts/windows): the POSIX-threads MinGW-w64 compiler for 32-bit Windows,
# Wine to run its programs (wine32 is an i386 package), Debian's GoogleTest sources to build with
# the cross compiler, what fetching and building Debian's qtbase source takes, and python3 for the
# session comparison.
windows_packages=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix wine wine32:i386
                  googletest nlohmann-json3-dev dpkg-dev make perl python3)

# clang with libFuzzer and the sanitizer runtimes, for the fuzz preset (scripts/fuzz).
fuzz_packages=(clang libclang-rt-14-dev)

# Valgrind, for the memcheck of the simulator's scenarios (scripts/memcheck).
memcheck_packages=(valgrind)
