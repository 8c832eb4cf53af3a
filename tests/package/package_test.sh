#!/usr/bin/env bash
# Builds the package, unpacks it into a temporary root and runs the program from there with the checkout out
# of reach; lintian's errors, appstreamcli and desktop-file-validate fail the test.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { echo "package: $*"; }
fail() { echo "package: FAILED: $*" >&2; exit 1; }

step "building the package"
(cd "$work" && cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/tallowmere_*.deb)
step "$(basename "$deb"): $(du -h "$deb" | cut -f1)"

step "unpacking"
root=$work/root
dpkg-deb -x "$deb" "$root"
for wanted in usr/bin/tallowmere usr/lib/tallowmere/tallowmere-local usr/lib/tallowmere/libchdb.so \
              usr/share/applications/org.tallowmere.Tallowmere.desktop \
              usr/share/metainfo/org.tallowmere.Tallowmere.metainfo.xml \
              usr/share/icons/hicolor/scalable/apps/org.tallowmere.Tallowmere.svg \
              usr/share/icons/hicolor/48x48/apps/org.tallowmere.Tallowmere.png \
              usr/share/man/man1/tallowmere.1.gz usr/share/doc/tallowmere/copyright; do
  [[ -e "$root/$wanted" ]] || fail "the package has no /$wanted"
done
dpkg-deb -f "$deb" Depends | grep -q 'libwebkit2gtk-4.1-0' || fail "Depends names no WebKitGTK: $(dpkg-deb -f "$deb" Depends)"

# No binary may look for anything in the checkout.
for binary in usr/bin/tallowmere usr/lib/tallowmere/tallowmere-local; do
  runpath=$(readelf -d "$root/$binary" | sed -n 's/.*\(RUNPATH\|RPATH\).*\[\(.*\)\]/\2/p')
  [[ "$runpath" != *"$source_dir"* && "$runpath" != *"$build_dir"* ]] || fail "$binary searches $runpath"
done

step "validating the desktop entry, the metainfo and the package"
desktop-file-validate "$root/usr/share/applications/org.tallowmere.Tallowmere.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.tallowmere.Tallowmere.metainfo.xml"
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" || fail "lintian found errors"

step "running the unpacked program"
# The checkout goes out of reach under a mount namespace where one can be made; elsewhere the program still
# runs from the unpacked root, and the runpath check above stands in.
runner=(bash)
hide="echo 'package: no mount namespace here; the checkout stays visible' >&2"
mkdir -p "$work/probe"
if unshare --mount bash -c "mount -t tmpfs none '$work/probe'" 2>/dev/null; then
  runner=(unshare --mount bash)
  hide="mount -t tmpfs none '$build_dir'; mount -t tmpfs none '$source_dir'; echo 'package: the checkout is out of reach'"
fi
home=$work/home
mkdir -p "$home/.config"
cat >"$home/.config/tallowmere.toml" <<TOML
[servers]
  [servers.files]
    driver = "local"
    folder = "$work/engine"
TOML
"${runner[@]}" -c "
  set -euo pipefail
  $hide
  cd '$work'
  export HOME='$home' XDG_DATA_HOME='$home/.local/share' PATH=/usr/bin:/bin
  '$root/usr/bin/tallowmere' --version
  '$root/usr/bin/tallowmere' call Tables '\"files\"'
" >"$work/run.txt" 2>&1 || { cat "$work/run.txt"; fail "the unpacked program"; }
grep -v '^\[' "$work/run.txt"
grep -q '^tallowmere v' "$work/run.txt" || fail "no version printed"
tables=$(grep -o '"database":"system"' "$work/run.txt" | wc -l)
((tables > 0)) || fail "Tables listed no table of the engine: $(cat "$work/run.txt")"
step "Tables listed $tables tables of the system database"
step "passed"
