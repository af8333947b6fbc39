# A libintl that hands every text back untranslated: GLib asks for one, and
# nothing in the program is translated through it.
source_package=
source_version=
source_dir=intl
depends=()

build() {
    mkdir -p "$prefix/include" "$prefix/lib"
    "$win_triple-gcc-posix" -O2 -c libintl.c -o "$work/libintl.o"
    "$win_triple-gcc-ar-posix" rcs "$prefix/lib/libintl.a" "$work/libintl.o"
    cp libintl.h "$prefix/include/"
}
