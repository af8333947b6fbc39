# PCRE2 (8-bit), for GLib's regular expressions.
source_package=pcre2
source_version=10.42-1
depends=()

build() {
    autotools_build --disable-static --enable-shared --disable-pcre2-16 --disable-pcre2-32 \
        --disable-pcre2grep-libz --disable-pcre2grep-libbz2 --disable-pcre2test-libedit
}
