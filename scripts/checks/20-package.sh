#!/usr/bin/env bash
# The Debian package, as a user gets it: builds it (release preset), runs
# lintian on it (no error allowed), checks what it holds, unpacks it and
# renders the demo with the unpacked plinka-render and plinka.so, which must
# give the build tree's render byte for byte, has lilv list the unpacked LV2
# bundle, and has the unpacked plinka-validate check the unpacked module and
# bundle; the tar.gz must hold the same bundle and plinka-validate. Where it runs as root,
# installs it with apt (its dependencies must resolve), renders the demo with
# /usr/bin/plinka-render, has lv2ls find Plinka where hosts look, removes it
# again and checks that its files are gone. A plinka package that was
# installed before is left alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "20-package: the Debian package: lintian, contents, renders like the build tree, installs and removes"

for tool in lintian dpkg-deb dpkg-shlibdeps readelf lv2ls; do
  command -v "$tool" >/dev/null || { echo "20-package: $tool is missing (scripts/setup.sh test)" >&2; exit 1; }
done

# Fixed timestamps in the package, so that two builds of one commit match.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 1796947200)
export SOURCE_DATE_EPOCH
# Configured only when there is no release build yet: configuring again
# would reset settings the test command gave it (warnings as errors) and
# rebuild everything.
[ -f build/release/CMakeCache.txt ] || cmake --preset release >/dev/null
if ! log=$(cmake --build --preset release --target package 2>&1); then
  echo "$log" >&2
  echo "20-package: building the package failed" >&2
  exit 1
fi
debs=(build/release/plinka_*_"$(dpkg --print-architecture)".deb)
if ((${#debs[@]} != 1)) || [ ! -f "${debs[0]}" ]; then
  echo "20-package: expected one Debian package in build/release, found: ${debs[*]}" >&2
  exit 1
fi
deb=$(realpath "${debs[0]}")
echo "20-package: $deb"

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then apt-get remove -y -qq plinka >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "20-package: $*" >&2; exit 1; }

# lintian's errors fail the check; its warnings are shown.
lintian_status=0
report=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
grep -v 'root privileges' <<<"$report" || true
((lintian_status == 0)) || fail "lintian reports errors"

dpkg-deb -x "$deb" "$work/root"
lv2_files="usr/lib/lv2/plinka.lv2/plinka.so usr/lib/lv2/plinka.lv2/manifest.ttl usr/lib/lv2/plinka.lv2/plinka.ttl"
for f in usr/lib/vst/plinka.so usr/bin/plinka-render usr/share/man/man1/plinka-render.1.gz \
         usr/bin/plinka-validate usr/share/man/man1/plinka-validate.1.gz \
         usr/share/doc/plinka/README.md usr/share/doc/plinka/copyright usr/share/doc/plinka/changelog.gz $lv2_files; do
  [ -f "$work/root/$f" ] || fail "the package lacks /$f"
done
# Development files belong to the development component, never to the package.
dev=$(cd "$work/root" && find . -path './usr/include*' -o -name '*.a' -o -path '*/cmake/*' -o -name framework.md)
[ -z "$dev" ] || fail "the package holds development files: $dev"
for f in usr/lib/vst/plinka.so usr/lib/lv2/plinka.lv2/plinka.so usr/bin/plinka-render usr/bin/plinka-validate; do
  ! readelf -S "$work/root/$f" | grep -q '\.symtab' || fail "/$f is not stripped"
done
# lilv reads the unpacked bundle as a host would, from its folder alone.
found=$(LV2_PATH="$work/root/usr/lib/lv2" lv2ls 2>/dev/null)
[ "$found" = "urn:plinka:plinka" ] || fail "lv2ls on the unpacked package lists '$found', not urn:plinka:plinka"
tgz=(build/release/plinka-*-linux-*.tar.gz)
[ -f "${tgz[0]}" ] || fail "no tar.gz beside the Debian package"
listing=$(tar -tzf "${tgz[0]}")
for f in $lv2_files usr/bin/plinka-validate; do
  grep -q "^plinka-[^/]*/${f#usr/}\$" <<<"$listing" || fail "${tgz[0]} lacks ${f#usr/}"
done
echo "20-package: the LV2 bundle is in both packages, stripped, and lilv lists it"
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libsndfile1* && "$depends" == *libc6* ]] ||
  fail "the dependencies were not computed from the binaries: Depends: $depends"

build/release/plinka-render --quiet examples/demo.mid "$work/tree.wav"
"$work/root/usr/bin/plinka-render" --quiet --plugin "$work/root/usr/lib/vst/plinka.so" \
  examples/demo.mid "$work/unpacked.wav"
cmp "$work/tree.wav" "$work/unpacked.wav" || fail "the unpacked package renders the demo differently"
echo "20-package: the unpacked package renders the demo byte for byte like the build tree"
for plugin in usr/lib/vst/plinka.so usr/lib/lv2/plinka.lv2; do
  "$work/root/usr/bin/plinka-validate" --level 1 "$work/root/$plugin" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log" >&2; fail "the unpacked plinka-validate fails on the unpacked /$plugin"; }
done
echo "20-package: the unpacked plinka-validate passes the unpacked module and bundle at level 1"

if [ "$(id -u)" -ne 0 ]; then
  echo "20-package: not root: installing and removing skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' plinka 2>/dev/null | grep -q 'ok installed'; then
  echo "20-package: a plinka package is installed already: installing and removing skipped"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
installed=1
apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install $deb failed"
# No --plugin: the installed renderer finds the installed module by itself.
/usr/bin/plinka-render --quiet examples/demo.mid "$work/installed.wav"
cmp "$work/tree.wav" "$work/installed.wav" || fail "the installed package renders the demo differently"
echo "20-package: installed with apt; /usr/bin/plinka-render renders the demo byte for byte like the build tree"
lv2ls 2>/dev/null | grep -qx "urn:plinka:plinka" || fail "lv2ls does not list urn:plinka:plinka after installing"
echo "20-package: lv2ls lists urn:plinka:plinka from /usr/lib/lv2"
/usr/bin/plinka-validate --identify urn:plinka:plinka >/dev/null ||
  fail "/usr/bin/plinka-validate does not find urn:plinka:plinka where it is installed"

apt-get remove -y -qq plinka >/dev/null || fail "apt-get remove plinka failed"
installed=0
dpkg --purge plinka >/dev/null 2>&1 || true
for f in /usr/lib/vst/plinka.so /usr/lib/lv2/plinka.lv2 /usr/bin/plinka-render /usr/share/man/man1/plinka-render.1.gz \
         /usr/bin/plinka-validate /usr/share/man/man1/plinka-validate.1.gz /usr/share/doc/plinka; do
  [ ! -e "$f" ] || fail "$f is still there after apt-get remove plinka"
done
echo "20-package: removed again; its files are gone"
