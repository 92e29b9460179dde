#!/usr/bin/env bash
# Checks the Debian packages scripts/package made: their names, dependencies and contents
# (dpkg-deb), that apt could install them on this system with every dependency met (a
# simulation: nothing is installed), and, unpacked into a clean root with dpkg -x, that the
# install test host builds against libvelmora-dev and runs, that velmora-sim runs and writes its
# page from the installed page writer, and that python3 imports the installed module.
#
#   tests/package/check_packages.sh DEB_DIR WORK_DIR
set -euo pipefail
debs=$(realpath "$1")
work=$2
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
[ "$(grep -vcE '^usr/lib/[^/]+/libvelmora\.so\.' <<<"$lib_files")" -eq 0 ] \
  || fail "$library holds more than the shared library: $lib_files"
dev_files=$(contents libvelmora-dev)
for f in 'usr/include/velmora/velmora\.h' 'usr/include/velmora/velmora_profile\.h' \
         'usr/lib/[^/]+/libvelmora\.so$' 'usr/lib/[^/]+/cmake/velmora/velmoraConfig\.cmake'; do
  has "$dev_files" "$f" "libvelmora-dev contents"
done
tool_files=$(contents velmora-tools)
for f in 'usr/bin/velmora-sim' 'usr/bin/velmora-replay' 'usr/share/velmora/velmora_view\.py' \
         'usr/share/velmora/velmora_metrics\.py'; do
  has "$tool_files" "$f" "velmora-tools contents"
done
has "$(contents python3-velmora)" 'usr/lib/python3/dist-packages/velmora/__init__\.py' \
  "python3-velmora contents"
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
QT_LOGGING_RULES="default.debug=false" "$root/usr/bin/velmora-sim" --builtin crossing \
  --out "$work/sim" --quiet
[ -s "$work/sim/crossing/view.html" ] || fail "velmora-sim wrote no view.html"
PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c "
import velmora, sys
assert velmora.__file__.startswith('$root/'), velmora.__file__
print('python3-velmora: imported from', velmora.__file__)
"
echo "packages checked: $(cd "$debs" && ls ./*.deb | xargs -n1 basename | tr '\n' ' ')"
