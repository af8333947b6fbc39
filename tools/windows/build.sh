#!/usr/bin/env bash
# Cross-builds the program for 64-bit Windows (x86_64-w64-mingw32):
#
#   tools/windows/build.sh [--window] [--target NAME]...
#
# First the libraries it links or loads, from Debian's own source packages
# (the versions the Linux build uses), each into a prefix of its own under
# ${MFD_WIN_CACHE:-~/.cache/mfdkestra-win}/prefix, kept under a key made from
# its recipe (tools/windows/recipes/) and the toolchain file, so that a later
# run builds only what changed. Then the program's targets in build-windows/
# (or $BUILD_DIR), with the DLLs they need copied beside them so that Wine
# or Windows finds them there. Logs: build/logs/windows-*.log.
#
# Without --target: the core, mfd-check and the core tests. With --window:
# the window (mfdkestra.exe) and mfd-check against Qt's Gui and Widgets
# (recipes/qtbase.sh) in place of Qt Core alone, in build-windows-window/
# (or $BUILD_DIR), with Qt's plugins in the folders beside the executable
# where Qt looks for them. Parallel jobs: $MFD_JOBS, or one per processor.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
windows_dir=$root/tools/windows
log_dir=$root/build/logs
build_dir=${BUILD_DIR:-build-windows}
mkdir -p "$log_dir"
# shellcheck source=tools/windows/lib-common.sh
source "$windows_dir/lib-common.sh"

targets=()
window=no
while [ $# -gt 0 ]; do
    case "$1" in
    --window)
        window=yes
        shift
        ;;
    --target)
        targets+=(--target "${2:?--target needs a name}")
        shift 2
        ;;
    *)
        echo "usage: $0 [--window] [--target NAME]..." >&2
        exit 2
        ;;
    esac
done
core_only=ON
logs=windows
if [ $window = yes ]; then
    core_only=OFF
    logs=windows-window
    build_dir=${BUILD_DIR:-build-windows-window}
    [ ${#targets[@]} -gt 0 ] || targets=(--target mfdkestra --target mfd-check)
fi
[ ${#targets[@]} -gt 0 ] || targets=(--target core_tests --target mfd-check --target bench_pause_length)

# The cross compilers, Wine to run what they make, and what the libraries'
# own build systems need.
tools=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    libz-mingw-w64-dev wine wine64 meson ninja-build cmake dpkg-dev pkg-config
    autoconf automake libtool gtk-doc-tools autopoint ccache
    qt6-base-dev qt6-base-dev-tools python3)
# Wine's own fonts (Tahoma, Marlett) for the window's frame under Wine.
[ $window = no ] || tools+=(fonts-wine)
missing=()
for package in "${tools[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "windows: installing ${missing[*]}"
    apt-get update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
        >"$log_dir/windows-apt.log" 2>&1
fi

libraries=(intl iconv libffi pcre2 glib gmime openssl googletest qtcore)
# The window takes the whole of Qt's base in place of Qt Core alone.
[ $window = no ] || libraries=("${libraries[@]/#qtcore/qtbase}")
start=$SECONDS
for library in "${libraries[@]}"; do build_recipe "$library"; done
prefixes=()
for library in "${libraries[@]}"; do prefixes+=("$(recipe_prefix "$library")"); done
echo "windows: libraries ready in $((SECONDS - start)) s"

export MFD_WIN_PREFIXES PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=""
MFD_WIN_PREFIXES=$(IFS=:; echo "${prefixes[*]}")
PKG_CONFIG_LIBDIR=$(for p in "${prefixes[@]}"; do printf '%s/lib/pkgconfig:' "$p"; done)/usr/$win_triple/lib/pkgconfig
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$windows_dir/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMFD_CORE_ONLY=$core_only \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DOPENSSL_ROOT_DIR="$(recipe_prefix openssl)" \
    >"$log_dir/$logs-configure.log" 2>&1 ||
    { tail -30 "$log_dir/$logs-configure.log" >&2; exit 1; }
if ! cmake --build "$build_dir" -j"${MFD_JOBS:-$(nproc)}" "${targets[@]}" \
    >"$log_dir/$logs-build.log" 2>&1; then
    grep -E -A3 "error|FAILED" "$log_dir/$logs-build.log" | head -60 >&2
    exit 1
fi

# The DLLs beside the executables: the libraries', the compiler's runtime.
for p in "${prefixes[@]}"; do
    [ -d "$p/bin" ] && find "$p/bin" -maxdepth 1 -name '*.dll' -exec cp -u {} "$build_dir/" \;
done
for dll in /usr/lib/gcc/$win_triple/*-posix/{libstdc++-6,libgcc_s_seh-1}.dll \
    /usr/$win_triple/lib/{libwinpthread-1,zlib1}.dll; do
    [ -f "$dll" ] && cp -u "$dll" "$build_dir/"
done
# Qt's plugins where Qt looks for them, in folders beside the executable:
# the Windows platform, its native style, the icon format.
if [ $window = yes ]; then
    for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll; do
        mkdir -p "$build_dir/${plugin%/*}"
        cp -u "$(recipe_prefix qtbase)/plugins/$plugin" "$build_dir/$plugin"
    done
fi
echo "windows: built in $build_dir"
