#!/usr/bin/env bash
# Builds the package for Windows users in one command:
#
#   tools/windows/package.sh
#
# build-windows-window/mfdkestra-VERSION-win64.zip (and its .sha256), to be
# unpacked into the host product's folder: mfdkestra.exe and mfd-check.exe,
# the DLLs they link or load (found by following their imports, so nothing
# else comes along), Qt's Windows platform plugin, its native style and the
# icon format in the folders where Qt looks for them, Qt's Japanese texts,
# and the licence texts of everything bundled (licences/). The executables
# are built first (tools/windows/build.sh --window). The files carry the
# time of the last commit, so that the same sources give the same zip.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
windows_dir=$root/tools/windows
log_dir=$root/build/logs
build_dir=${BUILD_DIR:-build-windows-window}
mkdir -p "$log_dir"
# shellcheck source=tools/windows/lib-common.sh
source "$windows_dir/lib-common.sh"

# Qt's Japanese texts, as Debian ships them for every system.
for package in qt6-translations-l10n zip; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed" || {
        apt-get update >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$package" \
            >"$log_dir/windows-apt-package.log" 2>&1
    }
done

# Paths relative to the checkout, and the compiler's working folder left out
# of ccache's key (the debug information, which the zip strips anyway, may
# then name another checkout's folder): a clone elsewhere, as CI's, reuses
# what an earlier build compiled.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
BUILD_DIR=$build_dir "$windows_dir/build.sh" --window

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
name=mfdkestra-$version-win64
stage=$build_dir/package/$name
rm -rf "$build_dir/package"
mkdir -p "$stage"

# What the program loads by name at run time, beside what it imports:
# OpenSSL for TLS and GMime for the headers (platform/OpenSslLibrary.cpp,
# platform/MimeLibrary.cpp).
loaded=(libssl-3-x64.dll libgmime-3.0-0.dll)
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll)

imports() {
    "$win_triple-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p'
}

# The executables and plugins, then every DLL of the build folder that
# something already taken imports; the rest are Windows' own.
queue=(mfdkestra.exe mfd-check.exe "${plugins[@]}" "${loaded[@]}")
declare -A taken=()
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    [ -z "${taken[$file]:-}" ] || continue
    [ -f "$build_dir/$file" ] || { echo "package: $build_dir/$file is missing" >&2; exit 1; }
    taken[$file]=1
    while read -r dll; do
        [ -f "$build_dir/$dll" ] && queue+=("$dll")
    done < <(imports "$build_dir/$file")
done
for file in "${!taken[@]}"; do
    mkdir -p "$stage/$(dirname "$file")"
    cp "$build_dir/$file" "$stage/$file"
    # The debug information stays in the build folder.
    "$win_triple-strip" --strip-debug "$stage/$file"
done

mkdir -p "$stage/translations"
cp /usr/share/qt6/translations/qtbase_ja.qm "$stage/translations/"

# The licences, as Debian's source packages state them, and the common
# licence texts they refer to.
licences=$stage/licences
mkdir -p "$licences/common-licenses"
source_copyright() {  # RECIPE NAME: debian/copyright of the source the recipe built
    local package version base
    package=$(sed -n 's/^source_package=//p' "$windows_dir/recipes/$1.sh")
    version=$(sed -n 's/^source_version=//p' "$windows_dir/recipes/$1.sh")
    base=$win_cache/src/${package}_${version#*:}
    if [ -f "$base.debian.tar.xz" ]; then
        tar -xJOf "$base.debian.tar.xz" debian/copyright >"$licences/$2.txt"
    else
        # An older source format: the Debian files come as a diff.
        rm -rf "$build_dir/package/src"
        dpkg-source --no-check -x "$base.dsc" "$build_dir/package/src" >/dev/null
        cp "$build_dir/package/src/debian/copyright" "$licences/$2.txt"
        rm -rf "$build_dir/package/src"
    fi
}
source_copyright qtbase Qt
source_copyright glib GLib
source_copyright gmime GMime
source_copyright openssl OpenSSL
source_copyright pcre2 PCRE2
source_copyright libffi libffi
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$licences/zlib.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licences/MinGW-w64.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$licences/GCC-runtime.txt"
for text in Apache-2.0 GPL-2 GPL-3 LGPL-2 LGPL-2.1 LGPL-3; do
    cp "/usr/share/common-licenses/$text" "$licences/common-licenses/$text.txt"
done
qt_version=$(sed -n 's/^source_version=//p' "$windows_dir/recipes/qtbase.sh")
cat >"$licences/README.txt" <<EOF
この フォルダー には、mfdkestra.exe と mfd-check.exe に同梱した部品の
ライセンス文書があります。各部品は Debian の ソースパッケージ から
作成したもので、出典と著作権は各 .txt (Debian の copyright ファイル)
のとおりです。Qt の Windows プラグイン (platforms\\qwindows.dll) には
mfdkestra の tools/windows/qtbase/windows-plugin.patch の変更を加えて
います (ほかの部品はソースのまま)。

  Qt 6 (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms\\, styles\\,
        imageformats\\, translations\\)   LGPL-3 : Qt.txt
        Debian qt6-base $qt_version
  GLib (libglib, libgobject, libgio, libgmodule, iconv.dll)  LGPL-2.1 : GLib.txt
  GMime (libgmime)                     LGPL-2.1 : GMime.txt
  OpenSSL (libssl, libcrypto)          Apache-2.0 : OpenSSL.txt
  PCRE2 (libpcre2)                     BSD : PCRE2.txt
  libffi (libffi)                      MIT : libffi.txt
  zlib (zlib1.dll)                     zlib : zlib.txt
  MinGW-w64 (libwinpthread-1.dll)      MIT ほか : MinGW-w64.txt
  GCC (libstdc++-6.dll, libgcc_s_seh-1.dll)
                                       GPL-3 + GCC Runtime Library Exception :
                                       GCC-runtime.txt

Qt と GLib、GMime は LGPL のもと、差し替えられる DLL として同梱して
います。作成手順は mfdkestra の tools/windows/ (recipes/) にあります。
common-licenses\\ に参照先のライセンス全文があります。
EOF

# Every file with the time of the last commit, in name order.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
zip=$build_dir/$name.zip
rm -f "$zip" "$zip.sha256"
python3 - "$stage" "$zip" "$stamp" <<'EOF'
import os, sys, time, zipfile
stage, out, stamp = sys.argv[1], sys.argv[2], int(sys.argv[3])
when = time.gmtime(stamp)[:6]
files = []
for folder, _, names in os.walk(stage):
    for n in names:
        files.append(os.path.relpath(os.path.join(folder, n), stage))
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for rel in sorted(files):
        info = zipfile.ZipInfo(rel.replace(os.sep, "/"), when)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        with open(os.path.join(stage, rel), "rb") as f:
            z.writestr(info, f.read())
EOF
(cd "$build_dir" && sha256sum "$name.zip" >"$name.zip.sha256")
echo "windows: $zip ($(du -k "$zip" | cut -f1) KB, ${#taken[@]} executables and DLLs)"
cat "$zip.sha256"
