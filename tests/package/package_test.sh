#!/usr/bin/env bash
# The Debian package as an administrator meets it: its fields and file list, lintian without an
# error, then the package unpacked into a scratch root and the program run there through the
# link /usr/bin/kvfix, with no environment pointing at the build tree: --version, --help, a
# --check and a --batch rebuild of a kvgen file, and the installed bash completion.
# Usage: package_test.sh BUILD_DIR (a tree where make package has run and kvgen is built)
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/kvfix_${version}_$(dpkg --print-architecture).deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# check WHAT WANTED GOT
check() {
    [[ $3 == "$2" ]] || fail "$1: wanted [$2], got [$3]"
}

[[ -f $deb ]] || { echo "FAIL: no package $deb"; exit 1; }

# Fields: the project's version, and the libraries dpkg-shlibdeps found the program linked with.
check "Package" kvfix "$(dpkg-deb -f "$deb" Package)"
check "Version" "$version" "$(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libncursesw6 libstdc++6; do
    [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done

# Every file where it belongs, owned by root; nothing else.
listing=$(dpkg -c "$deb")
echo "$listing"
files=$(awk '$1 !~ /^d/ { print $1, $2, $6, $7, $8 }' <<<"$listing" | LC_ALL=C sort)
wanted="-rw-r--r-- root/root ./usr/lib/kvfix/KVLANG.LAN  
-rw-r--r-- root/root ./usr/lib/kvfix/KV_UTIL.IWF  
-rw-r--r-- root/root ./usr/share/bash-completion/completions/kvfix  
-rw-r--r-- root/root ./usr/share/doc/kvfix/README.md  
-rw-r--r-- root/root ./usr/share/doc/kvfix/changelog.gz  
-rw-r--r-- root/root ./usr/share/doc/kvfix/copyright  
-rw-r--r-- root/root ./usr/share/man/man1/kvfix.1.gz  
-rwxr-xr-x root/root ./usr/lib/kvfix/kvfix  
lrwxrwxrwx root/root ./usr/bin/kvfix -> ../lib/kvfix/kvfix"
check "the file list" "$wanted" "$files"
odd_directories=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$listing")
check "directories not 0755 root/root" "" "$odd_directories"

echo "--- lintian"
status=0
tags=$(lintian --fail-on error --info "$deb") || status=$?
echo "${tags:-(no tags)}"
check "lintian's status (1: an error)" 0 "$status"

root=$work/root
dpkg -x "$deb" "$root"
# The manual page and changelog compressed as Debian does (gzip -9n: no name, no time stamp).
cmp -s <(gzip -9n -c "$source_dir/docs/kvfix.1") "$root/usr/share/man/man1/kvfix.1.gz" ||
    fail "kvfix.1.gz is not docs/kvfix.1 under gzip -9n"
cmp -s "$source_dir/packaging/debian/copyright" "$root/usr/share/doc/kvfix/copyright" ||
    fail "the copyright file differs from packaging/debian/copyright"
[[ $(file -b "$root/usr/lib/kvfix/kvfix") == *", stripped"* ]] || fail "the program is not stripped"

# The program through its link, from a directory without side files, with a bare environment.
data=$work/data
mkdir "$data"
cd "$data"
# kvfix is found in PATH as the link, which holds no side files: only the program's own
# directory, reached through the link, does.
run() {
    env -i PATH="$root/usr/bin:/usr/bin:/bin" LANG=C.UTF-8 kvfix "$@"
}
check "kvfix in PATH" "$root/usr/bin/kvfix" "$(PATH="$root/usr/bin:/usr/bin:/bin" command -v kvfix)"
echo "--- kvfix --version"
shown=$(run --version)
echo "$shown"
check "--version" "kvfix $version" "$shown"
help=$(run --help) || fail "--help ended with status $?"
[[ $help == "Usage: kvfix "* && $help == *"--batch"* ]] || fail "--help: $help"

"$build/tools/kvgen" --slots 3000 --seed 11 "$data/ORDERS.BLF" >/dev/null
echo "--- kvfix --check ORDERS.BLF (before)"
status=0
run --check ORDERS.BLF >"$work/check-before" || status=$?
tail -n 1 "$work/check-before"
check "--check status before the rebuild" 20 "$status"

echo "--- kvfix --batch ORDERS.BLF"
status=0
run --batch ORDERS.BLF 2>"$work/progress" | tee "$work/batch" || status=$?
check "--batch status" 0 "$status"
grep -q "^$data/ORDERS.BLF: rebuilt: 3000 slots" "$work/batch" || fail "--batch: $(<"$work/batch")"
for index in K1 K2 K3 K4; do
    [[ -s $data/ORDERS.$index ]] || fail "no ORDERS.$index after the rebuild"
done

echo "--- kvfix --check ORDERS.BLF (after)"
status=0
run --check ORDERS.BLF >"$work/check-after" || status=$?
cat "$work/check-after"
check "--check status after the rebuild" 0 "$status"
grep -q "^ORDERS.BLF: sound: " "$work/check-after" || fail "--check after: $(<"$work/check-after")"

echo "--- the installed bash completion"
bash "$source_dir/tests/completion/completion_test.sh" \
    "$root/usr/share/bash-completion/completions/kvfix" || fail "the installed completion"

if ((failures > 0)); then
    echo "$failures package check(s) failed"
    exit 1
fi
echo "the package passed"
