#!/usr/bin/env bash
# Checks the Debian packages scripts/package made: lintian passes them (every tag it still
# reports is overridden in the package, with its reason: cmake/debian/lintian-overrides); their
# names, dependencies and contents (dpkg-deb); that apt could install them on this system with
# every dependency met (a simulation: nothing is installed); and, unpacked into a clean root with
# dpkg -x, that the install test host builds against libvelmora-dev with CMake and a plain
# Makefile host with pkg-config, and both run, that velmora-sim runs and writes its page from the
# installed page writer, and that python3 imports the installed module. Given the i386 packages
# too, that they pass lintian and install with dpkg beside the x86-64 library and -dev packages
# (Multi-Arch: same) into an empty dpkg root, and a 32-bit Makefile host builds and runs there.
#
#   tests/package/check_packages.sh DEB_DIR WORK_DIR [I386_DEB_DIR]
set -euo pipefail
debs=$(realpath "$1")
work=$2
i386_debs=${3:+$(realpath "$3")}
source_dir=$(realpath "$(dirname "$0")/../..")
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

fail() { echo "check_packages: $*" >&2; exit 1; }
deb_of() {  # PACKAGE: its file
  local f
  f=$(find "$debs" -maxdepth 1 -name "${1}_*.deb" | head -n 1)
  [ -n "$f" ] || fail "no package $1 in $debs"
  echo "$f"
}
field() { dpkg-deb --field "$(deb_of "$1")" "$2"; }
has() {  # TEXT PATTERN WHAT
  grep -qE "$2" <<<"$1" || fail "$3: '$2' not in '$1'"
}

# lintian at its default level (errors and warnings); the overrides the packages ship count.
lintian_check() {  # DEB...
  local out status=0
  out=$(lintian --fail-on error,warning "$@" 2>&1) || status=$?
  out=$(grep -v 'running with root privileges' <<<"$out" || true)
  [ -z "$out" ] || echo "$out"
  [ "$status" -eq 0 ] || fail "lintian reports the packages above (exit status $status)"
  local overridden
  overridden=$(lintian --show-overrides "$@" 2>/dev/null | grep -c '^O:' || true)
  echo "lintian: clean ($overridden tags overridden)"
}
lintian_check "$debs"/*.deb

library=$(basename "$(find "$debs" -maxdepth 1 -name 'libvelmora[0-9]*_*.deb' | head -n 1)" | cut -d_ -f1)
[ -n "$library" ] || fail "no libvelmora<soversion> package in $debs"
version=$(field "$library" Version)
exact="$library \\(= ${version//./\\.}\\)"
echo "packages $library libvelmora-dev velmora-tools python3-velmora, version $version"

# The library package is named after the SONAME it holds.
soname=$(dpkg-deb --fsys-tarfile "$(deb_of "$library")" | tar -t | grep -E 'libvelmora\.so\.[0-9]+$' \
  | xargs -n1 basename)
[ "$library" = "${soname%%.so.*}${soname##*.so.}" ] || fail "$library holds $soname"

has "$(field "$library" Depends)" 'libqt5core5a' "$library Depends"
has "$(field "$library" Section)" '^libs$' "$library Section"
has "$(field libvelmora-dev Depends)" "$exact" "libvelmora-dev Depends"
for dep in "$exact" 'python3-plotly' 'python3-scipy' 'python3-numpy' 'libqt5core5a'; do
  has "$(field velmora-tools Depends)" "$dep" "velmora-tools Depends"
done
for dep in "$exact" 'python3 \(>= 3\.[0-9]+~\)' 'python3 \(<< 3\.[0-9]+\)' 'python3-numpy'; do
  has "$(field python3-velmora Depends)" "$dep" "python3-velmora Depends"
done

# Contents: what each package holds, and no file in two packages.
contents() { dpkg-deb --fsys-tarfile "$(deb_of "$1")" | tar -t | grep -v '/$' | sed 's|^\./||'; }
lib_files=$(contents "$library")
# (and what Debian asks of every package: its copyright, changelog and lintian overrides)
debian_files="^usr/share/(doc|lintian/overrides)/$library(/|\$)"
others=$(grep -vE "^usr/lib/[^/]+/libvelmora\.so\.|$debian_files" <<<"$lib_files" || true)
[ -z "$others" ] || fail "$library holds more than the shared library: $lib_files"
for p in "$library" libvelmora-dev velmora-tools python3-velmora; do
  for f in copyright changelog.Debian.gz; do
    has "$(contents "$p")" "^usr/share/doc/$p/$f\$" "$p contents"
  done
done
dev_files=$(contents libvelmora-dev)
for f in 'usr/include/velmora/velmora\.h' 'usr/include/velmora/velmora_profile\.h' \
         'usr/lib/[^/]+/libvelmora\.so$' 'usr/lib/[^/]+/cmake/velmora/velmoraConfig\.cmake'; do
  has "$dev_files" "$f" "libvelmora-dev contents"
done
has "$dev_files" 'usr/lib/[^/]+/pkgconfig/velmora\.pc' "libvelmora-dev contents"
for p in "$library" libvelmora-dev; do
  has "$(field "$p" Multi-Arch)" '^same$' "$p Multi-Arch"
done
tool_files=$(contents velmora-tools)
for f in 'usr/bin/velmora-sim' 'usr/bin/velmora-replay' 'usr/share/velmora/velmora_view\.py' \
         'usr/share/velmora/velmora_metrics\.py' 'usr/share/man/man1/velmora-sim\.1\.gz' \
         'usr/share/man/man1/velmora-replay\.1\.gz' 'usr/share/doc/velmora-tools/README\.md'; do
  has "$tool_files" "$f" "velmora-tools contents"
done
# velmora-live is built where cpp-httplib is (not for i386): where it is packaged, so is its page.
if grep -q 'usr/bin/velmora-live' <<<"$tool_files"; then
  has "$tool_files" 'usr/share/man/man1/velmora-live\.1\.gz' "velmora-tools contents"
fi
python_files=$(contents python3-velmora)
for f in 'usr/lib/python3/dist-packages/velmora/__init__\.py' 'usr/bin/velmora-sweep' \
         'usr/share/man/man1/velmora-sweep\.1\.gz'; do
  has "$python_files" "$f" "python3-velmora contents"
done
duplicates=$(for p in "$library" libvelmora-dev velmora-tools python3-velmora; do contents "$p"; done \
  | sort | uniq -d)
[ -z "$duplicates" ] || fail "files in two packages: $duplicates"

# Every dependency can be met from this system's package lists (apt resolves, installs nothing).
apt-get install --simulate -q "$debs"/*.deb >"$work/apt.txt" 2>&1 \
  || { cat "$work/apt.txt"; fail "apt cannot install the packages"; }
for p in "$library" libvelmora-dev velmora-tools python3-velmora; do
  grep -qE "^(Inst $p |$p is already)" "$work/apt.txt" || { cat "$work/apt.txt"; fail "apt: $p"; }
done

# Unpacked into a clean root.
root=$work/root
for deb in "$debs"/*.deb; do dpkg -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root/usr/lib" -name 'libvelmora.so' | head -n 1)")
export LD_LIBRARY_PATH=$libdir
cmake -S "$source_dir/tests/install/host" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" \
  >"$work/host.txt" 2>&1 || { cat "$work/host.txt"; fail "the install host does not configure"; }
cmake --build "$work/host" >>"$work/host.txt" 2>&1 \
  || { cat "$work/host.txt"; fail "the install host does not build"; }
grep -q "$root/usr" "$work/host/CMakeCache.txt" || fail "the host did not use the unpacked root"
"$work/host/install_host"
# A host built with make and pkg-config alone, against the unpacked root (its velmora.pc names
# /usr, which the sysroot moves into the root).
make_host() {  # PKG_CONFIG_DIR ROOT OUT [ARCH_FLAGS]
  mkdir -p "$3"
  PKG_CONFIG_LIBDIR=$1 PKG_CONFIG_SYSROOT_DIR=$2 \
    make -s -f "$source_dir/tests/package/make_host/Makefile" OUT="$3" ARCH_FLAGS="${4:-}" \
    >"$3/make.txt" 2>&1 || { cat "$3/make.txt"; fail "the make host does not build"; }
  "$3/make_host"
}
make_host "$libdir/pkgconfig" "$root" "$work/make_host"
for tool in velmora-sim velmora-replay; do
  zcat "$root/usr/share/man/man1/$tool.1.gz" | grep -q '^\.SH "SEE ALSO"' \
    || fail "$tool's manual page has no SEE ALSO"
done
QT_LOGGING_RULES="default.debug=false" "$root/usr/bin/velmora-sim" --builtin crossing \
  --out "$work/sim" --quiet
[ -s "$work/sim/crossing/view.html" ] || fail "velmora-sim wrote no view.html"
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c "
import velmora, sys
assert velmora.__file__.startswith('$root/'), velmora.__file__
print('python3-velmora: imported from', velmora.__file__)
"
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 "$root/usr/bin/velmora-sweep" \
  --help | grep -q -- '--scheduler' || fail "velmora-sweep --help"

# The i386 library and -dev packages beside the x86-64 ones, installed by dpkg into an empty
# root; dependencies on system libraries are not in that root (apt resolves them above and below).
if [ -n "$i386_debs" ]; then
  lintian_check "$i386_debs"/*.deb
  for deb in "$i386_debs"/*.deb; do
    [ "$(dpkg-deb --field "$deb" Architecture)" = i386 ] || fail "$deb is not an i386 package"
  done
  if dpkg --print-foreign-architectures | grep -qx i386; then
    apt-get install --simulate -q "$i386_debs"/*.deb >"$work/apt-i386.txt" 2>&1 \
      || { cat "$work/apt-i386.txt"; fail "apt cannot install the i386 packages"; }
  fi
  both=$work/multiarch
  mkdir -p "$both/var/lib/dpkg/info" "$both/var/lib/dpkg/updates"
  touch "$both/var/lib/dpkg/status" "$both/var/lib/dpkg/available"
  dpkg --root="$both" --add-architecture i386
  dpkg --root="$both" --force-depends -i "$(deb_of "$library")" "$(deb_of libvelmora-dev)" \
    "$i386_debs"/*.deb >"$work/multiarch.txt" 2>&1 || { cat "$work/multiarch.txt"; fail "dpkg -i"; }
  installed=$(dpkg-query --admindir="$both/var/lib/dpkg" -W \
    -f='${Package}:${Architecture} ${Status}\n')
  for p in "$library:amd64" "$library:i386" libvelmora-dev:amd64 libvelmora-dev:i386; do
    has "$installed" "^$p install ok installed" "side by side"
  done
  LD_LIBRARY_PATH=$both/usr/lib/i386-linux-gnu make_host "$both/usr/lib/i386-linux-gnu/pkgconfig" \
    "$both" "$work/make_host_i386" "-m32 -msse2 -mfpmath=sse"
  file "$work/make_host_i386/make_host" | grep -q 'ELF 32-bit' || fail "the i386 host is not 32-bit"
  echo "i386 and amd64 installed side by side:" \
    "$(grep -c 'install ok installed' <<<"$installed") packages"
fi
echo "packages checked:" \
  "$(ls "$debs"/*.deb ${i386_debs:+"$i386_debs"/*.deb} | xargs -n1 basename | tr '\n' ' ')"
