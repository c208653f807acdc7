#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packaging checks, run by ctest from a configured build:
#
#   PackageTest.sh install BUILD SOURCE WORK   DESTDIR install below WORK/root/usr lists exactly
#                                              the expected files and carries no build path
#   PackageTest.sh uninstall BUILD SOURCE WORK the uninstall removes them and the product's folders
#   PackageTest.sh deb BUILD SOURCE WORK       the Debian package: fields, computed dependencies,
#                                              contents, no build path, lintian without errors
set -u
command=$1 build=$(realpath "$2") source=$(realpath "$3") work=$4
expected="$source/tests/package/expected-files.txt"
failures=0

check() {  # check "what" command...: runs the command, reports ok or FAIL
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

same_list() {  # same_list FILE_A FILE_B: equal, or show the difference
    diff -u "$1" "$2" >&2
}

# Files (and links) below a folder, relative to it, sorted.
listing() {
    (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

# No file below a folder names the source or build folder (a build path
# compiled in, a configured file pointing back at the build). A path counts
# where it starts a string, so a short checkout path such as /src does not
# match inside /usr/share/.../lilv/src/.
no_build_paths() {
    local hits
    hits=$(grep -r -l -a -P -e "(?<![\w.~/-])\Q$source\E(?![\w.~-])" -e "(?<![\w.~/-])\Q$build\E(?![\w.~-])" "$1")
    [ -z "$hits" ] || { echo "build paths in: $hits" >&2; return 1; }
}

install_to() {  # install_to ROOT: DESTDIR install of the build below /usr
    rm -rf "$1"
    DESTDIR="$1" cmake --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1 ||
        { cat "$work/install.log" >&2; return 1; }
}

mkdir -p "$work"
case "$command" in
install)
    root="$work/root"
    check "DESTDIR install below /usr" install_to "$root"
    listing "$root" >"$work/installed.txt"
    LC_ALL=C sort "$expected" >"$work/expected.txt"
    check "the install lists exactly the expected files" same_list "$work/expected.txt" "$work/installed.txt"
    check "only the Standalone is executable; everything is readable by all" bash -c '
        cd "$0" && while IFS= read -r -d "" f; do
            [ "$(stat -c %a "$f")" = "$(case "$f" in ./usr/bin/*) echo 755 ;; *) echo 644 ;; esac)" ] ||
                { echo "mode $(stat -c %a "$f"): $f" >&2; exit 1; }
        done < <(find . -type f -print0)' "$root"
    check "no installed file names the source or build folder" no_build_paths "$root"
    check "the installed content's instrument description credits its kits" \
        grep -q -a -F "'Editor Data': 'Kits: " "$root/usr/share/Ardvo/PM-TESK/TEInstrument.blob"
    check "the manifest lists the installed files" grep -q -x -F "/usr/share/Ardvo/PM-TESK/TEInstrument.blob" \
        "$build/install_manifest.txt"
    # The home the system tests give the plug-in: empty.
    rm -rf "$work/home" && mkdir -p "$work/home"
    ;;
uninstall)
    root="$work/root"
    check "uninstall runs" env DESTDIR="$root" \
        cmake -DMANIFEST="$build/install_manifest.txt" -P "$source/packaging/Uninstall.cmake"
    listing "$root" >"$work/left.txt"
    check "uninstall leaves no file" same_list /dev/null "$work/left.txt"
    check "uninstall leaves none of the product's folders" bash -c \
        '! find "$0" -type d \( -name "*PM-TESK*" -o -name Ardvo -o -name pm-tesk \) | grep .' "$root"
    ;;
deb)
    out="$work/deb"
    rm -rf "$out"
    check "cpack builds the package" bash -c 'cpack --config "$0/CPackConfig.cmake" -B "$1" >"$1.log" 2>&1 ||
        { cat "$1.log" >&2; exit 1; }' "$build" "$out"
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    deb="$out/pm-tesk_${version}_$(dpkg --print-architecture).deb"
    check "the package is named pm-tesk_${version}_<arch>.deb" test -f "$deb"
    [ -f "$deb" ] || { echo "$failures checks failed"; exit 1; }
    dpkg-deb --info "$deb"
    field() { dpkg-deb --field "$deb" "$1"; }
    check "Package pm-tesk, Version $version" test "$(field Package) $(field Version)" = "pm-tesk $version"
    depends=$(field Depends)
    echo "Depends: $depends"
    # Computed from the binaries (the C and C++ libraries, ALSA, which JUCE
    # links), and the X11 libraries JUCE opens at run time.
    check "run-time dependencies computed and declared (libc6, libstdc++6, libasound2, libx11-6)" \
        bash -c '[[ "$0" == *"libc6 ("* && "$0" == *"libstdc++6 ("* && "$0" == *"libasound2 ("* && "$0" == *libx11-6* ]]' \
        "$depends"
    dpkg-deb --contents "$deb" >"$work/contents.txt"
    # The name is everything after the fifth column: preset names hold blanks.
    sed -E -n '/^[^d]/ { s/^([^ ]+ +){5}//; s/^\.\///; p }' "$work/contents.txt" | LC_ALL=C sort >"$work/packaged.txt"
    LC_ALL=C sort "$expected" >"$work/expected.txt"
    check "the package holds the bundles, content, notices and desktop file, nothing else" \
        same_list "$work/expected.txt" "$work/packaged.txt"
    check "every entry belongs to root" bash -c '! awk "\$2 != \"root/root\"" "$0" | grep .' "$work/contents.txt"
    rm -rf "$work/extracted" && dpkg-deb -x "$deb" "$work/extracted"
    check "no packaged file names the source or build folder" no_build_paths "$work/extracted"
    lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1
    status=$?
    sed 's/^/lintian: /' "$work/lintian.txt"
    check "lintian reports no error" test "$status" -eq 0
    # The staging copies are as large as the package's binaries.
    rm -rf "$out/_CPack_Packages" "$work/extracted"
    ;;
*)
    echo "unknown command $command" >&2
    exit 2
    ;;
esac
echo "$failures checks failed"
[ "$failures" -eq 0 ]
