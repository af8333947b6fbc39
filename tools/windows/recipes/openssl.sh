# OpenSSL 3.0, loaded by the core for TLS.
source_package=openssl
source_version=3.0.20-1~deb12u2
depends=()

build() {
    ./Configure mingw64 --cross-compile-prefix="$win_triple-" --prefix="$prefix" \
        --libdir=lib shared no-tests no-engine no-module
    make -j"$jobs" build_libs
    make install_dev install_runtime_libs
}
