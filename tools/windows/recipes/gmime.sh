# GMime 3.2, loaded by the core at its first use.
source_package=gmime
source_version=3.2.13+dfsg-2
depends=(glib iconv intl libffi pcre2)

build() {
    # Which charset names the target's iconv knows: found by running the
    # probe itself under Wine, where configure cannot run it.
    "$win_triple-gcc-posix" -O2 iconv-detect.c -o "$work/iconv-detect.exe" \
        -I"$(recipe_prefix iconv)/include" -L"$(recipe_prefix iconv)/lib" -liconv
    cp "$(recipe_prefix iconv)/bin/iconv.dll" "$work/"
    (cd "$work" && WINEPREFIX=$win_cache/wine WINEDEBUG=-all wine ./iconv-detect.exe) && cp "$work/iconv-detect.h" .
    # Debian's source leaves out the ChangeLog that automake insists on.
    [ -f ChangeLog ] || touch ChangeLog
    NOCONFIGURE=1 autoreconf -fi
    # pass_all: libtool would otherwise refuse to put the static stand-in
    # libintl (which GLib's pkg-config names) into a DLL, and make GMime
    # static alone.
    autotools_build ac_cv_have_iconv_detect_h=yes lt_cv_deplibs_check_method=pass_all --disable-static --enable-shared \
        --disable-crypto --disable-introspection --disable-vala --disable-gtk-doc \
        --without-libidn --disable-glibtest
}
