# GLib 2.74 (glib, gobject, gio, gthread, gmodule), for GMime and the core.
source_package=glib2.0
source_version=2.74.6-2+deb12u9
depends=(libffi pcre2 intl)

build() {
    meson_build -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman=false \
        -Dgtk_doc=false -Dxattr=false -Dlibmount=disabled -Dselinux=disabled \
        -Dlibelf=disabled -Ddtrace=false -Dsystemtap=false -Dglib_debug=disabled \
        -Dforce_posix_threads=false
}
