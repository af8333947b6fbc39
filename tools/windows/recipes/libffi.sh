# libffi, for GLib's GObject.
source_package=libffi
source_version=3.4.4-1
depends=()

build() {
    autotools_build --disable-static --enable-shared --disable-docs --disable-multi-os-directory
}
