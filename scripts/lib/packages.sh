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
                nlohmann-json3-dev)
