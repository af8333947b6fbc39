# GoogleTest, for the tests run under Wine.
source_package=googletest
source_version=1.12.1-0.2
depends=()

build() {
    cmake -G Ninja -S . -B "$work/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
    cmake --build "$work/build" -j"$jobs"
    cmake --install "$work/build"
}
