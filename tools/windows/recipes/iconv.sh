# iconv for GMime, from the Win32 API implementation GLib carries
# (glib/win_iconv.c), as iconv.dll.
source_package=glib2.0
source_version=2.74.6-2+deb12u9
depends=()

build() {
    mkdir -p "$prefix/include" "$prefix/lib" "$prefix/bin"
    cp "$windows_dir/iconv/iconv.h" "$prefix/include/"
    "$win_triple-gcc-posix" -O2 -shared -DMAKE_DLL -include "$windows_dir/iconv/iconv.h" \
        glib/win_iconv.c -o "$prefix/bin/iconv.dll" \
        -Wl,--out-implib,"$prefix/lib/libiconv.dll.a"
}
