#!/usr/bin/env bash
# Cross-builds the 64-bit Windows VST3 (build-windows/Brisvane_artefacts/Release/VST3/Brisvane.vst3),
# vst3info.exe and the Windows test program with Debian's MinGW-w64, and installs the packages
# that takes. Debian has no MinGW builds of libpng and libjpeg, which the framework's image
# loaders need, nor of expat, which reads the plug-in's state: they are built once from Debian's own
# source packages, as static libraries, into build-windows/deps. Safe to run again.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRISVANE_WINDOWS_BUILD_DIR:-$root/build-windows}"
deps="$build/deps"
prefix="$deps/install"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs="$(nproc)"

# --------------------------------------------------------------------------------------------------
"$root/scripts/deps.sh" windows
. "$root/scripts/ccache.sh"

# --------------------------------------------------------------------------------------------------
# Source packages through a private apt configuration in the build folder, so the machine's own
# apt set-up stays as it is: its Debian entries, turned into deb-src entries.
apt_dir="$deps/apt"
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=$(id -un)"
)

write_source_entries() {
    local codename
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    : > "$apt_dir/sources.list"

    # One-line entries: "deb [options] URI suite components" for this release's suites.
    if [ -f /etc/apt/sources.list ]; then
        awk -v codename="$codename" '
            $1 == "deb" {
                rest = $0
                sub(/^deb[ \t]+/, "", rest)
                words = rest
                sub(/^\[[^]]*\][ \t]*/, "", words)
                split(words, w, /[ \t]+/)
                if (codename == "" || w[2] ~ ("^" codename "([-/]|$)")) print "deb-src " rest
            }' /etc/apt/sources.list >> "$apt_dir/sources.list"
    fi

    # deb822 files: every stanza of type deb whose suites belong to this release.
    : > "$apt_dir/sources.list.d/debian-src.sources"
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v codename="$codename" '
            BEGIN { RS = ""; ORS = "\n\n" }
            {
                if ($0 !~ /(^|\n)Types:[^\n]*[[:space:]]deb([[:space:]]|\n|$)/) next
                if ($0 ~ /(^|\n)Enabled:[[:space:]]*no/) next
                if (codename != "" && $0 !~ ("(^|\n)Suites:[^\n]*[[:space:]]" codename "([-/][^[:space:]]*)?([[:space:]]|\n|$)")) next
                sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src")
                sub(/^\n/, "")
                print
            }' "$f" >> "$apt_dir/sources.list.d/debian-src.sources"
    done

    if ! grep -qs "deb-src" "$apt_dir/sources.list" "$apt_dir/sources.list.d/debian-src.sources"; then
        echo "No Debian package source found in /etc/apt to derive a deb-src entry from" >&2
        exit 1
    fi
}

# Unpacks the newest version of a source package that the mirrors serve into $deps/src/<name>.
fetch_source() {
    local package="$1"
    local target="$deps/src/$package" versions version work
    versions="$(apt-cache "${apt_options[@]}" showsrc "$package" | awk '/^Version:/ { print $2 }' | sort -u -r -V)"

    for version in $versions; do
        work="$(mktemp -d "$deps/src/.fetch-XXXXXX")"
        if (cd "$work" && apt-get -q "${apt_options[@]}" source "$package=$version" >/dev/null); then
            rm -rf "$target"
            mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$target"
            rm -rf "$work"
            echo "Source: $package $version"
            return 0
        fi
        rm -rf "$work"
        echo "Source $package $version could not be fetched; trying an older version" >&2
    done

    echo "No version of the source package $package could be fetched" >&2
    exit 1
}

cross_cmake() {
    local source="$1" binary="$2"; shift 2
    cmake -S "$source" -B "$binary" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_INSTALL_PREFIX="$prefix" "${ccache_options[@]}" "$@" >/dev/null
}

build_image_libraries() {
    rm -rf "$deps/src" "$deps/work" "$prefix"
    mkdir -p "$deps/src" "$deps/work" "$prefix/include" "$prefix/lib"

    write_source_entries
    apt-get -q "${apt_options[@]}" update >/dev/null
    fetch_source libpng1.6
    fetch_source libjpeg-turbo

    cross_cmake "$deps/src/libpng1.6" "$deps/work/libpng" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
        -DPNG_HARDWARE_OPTIMIZATIONS=OFF
    cmake --build "$deps/work/libpng" --target png_static -j "$jobs" >/dev/null
    cp "$deps/work/libpng/libpng16.a" "$prefix/lib/libpng16.a"
    cp "$deps/src/libpng1.6/png.h" "$deps/src/libpng1.6/pngconf.h" "$deps/work/libpng/pnglibconf.h" "$prefix/include/"

    cross_cmake "$deps/src/libjpeg-turbo" "$deps/work/libjpeg" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    cmake --build "$deps/work/libjpeg" --target jpeg-static -j "$jobs" >/dev/null
    cp "$deps/work/libjpeg/libjpeg.a" "$prefix/lib/libjpeg.a"
    cp "$deps/src/libjpeg-turbo/jpeglib.h" "$deps/src/libjpeg-turbo/jmorecfg.h" "$deps/src/libjpeg-turbo/jerror.h" \
       "$deps/work/libjpeg/jconfig.h" "$prefix/include/"

    # The framework includes jpeglib.h with JPEG_INTERNALS defined, which pulls in jpegint.h.
    cp "$deps/src/libjpeg-turbo/jpegint.h" "$prefix/include/"

    # The framework includes jpeglib.h inside a namespace of its own after <windows.h>, whose
    # rpcndr.h already declares a global boolean; the library's Windows jconfig.h then leaves
    # boolean out of that namespace. Declare it always (the same unsigned char the library uses).
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$prefix/include/jconfig.h"
    if ! grep -qx "typedef unsigned char boolean;" "$prefix/include/jconfig.h" || grep -q "__RPCNDR_H__" "$prefix/include/jconfig.h"; then
        echo "jconfig.h does not have the expected form; boolean could not be made unconditional" >&2
        exit 1
    fi

    rm -rf "$deps/work"
    touch "$prefix/.complete"
}

# expat, which reads the plug-in's state: built the same way, from Debian's source package.
build_expat() {
    rm -rf "$deps/src/expat" "$deps/work/expat"
    mkdir -p "$deps/src" "$deps/work" "$prefix/include" "$prefix/lib"

    write_source_entries
    apt-get -q "${apt_options[@]}" update >/dev/null
    fetch_source expat

    # Debian's source keeps the library at the top, or under expat/ as upstream's repository does.
    # Document types are left out (EXPAT_DTD=OFF): the plug-in refuses any state that declares one,
    # and Debian's patched sources test XML_DTD in a way only its own autotools build defines.
    local source="$deps/src/expat"
    [ -f "$source/CMakeLists.txt" ] || source="$source/expat"

    cross_cmake "$source" "$deps/work/expat" \
        -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_DTD=OFF
    cmake --build "$deps/work/expat" -j "$jobs" >/dev/null
    cp "$(find "$deps/work/expat" -maxdepth 1 -name 'libexpat*.a' | head -n 1)" "$prefix/lib/libexpat.a"
    cp "$source/lib/expat.h" "$source/lib/expat_external.h" "$prefix/include/"

    rm -rf "$deps/work/expat"
    touch "$prefix/.expat-complete"
}

if [ ! -f "$prefix/.complete" ]; then
    echo "Building libpng and libjpeg for MinGW into $prefix"
    build_image_libraries
fi

if [ ! -f "$prefix/.expat-complete" ]; then
    echo "Building expat for MinGW into $prefix"
    build_expat
fi

# RapidJSON is headers only and the same for every platform: the cross-build takes Debian's, from
# the prefix (the toolchain file keeps the compiler away from the host's own include folder).
mkdir -p "$prefix/include"
rm -rf "$prefix/include/rapidjson"
cp -r /usr/include/rapidjson "$prefix/include/"

# --------------------------------------------------------------------------------------------------
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DBRISVANE_MINGW_PREFIX="$prefix" -DBRISVANE_BUILD_BENCHMARKS=OFF "${ccache_options[@]}"
cmake --build "$build" --target Brisvane_VST3 brisvane_vst3info brisvane_tests -j "$jobs"

echo
echo "Built $build/Brisvane_artefacts/Release/VST3/Brisvane.vst3"
