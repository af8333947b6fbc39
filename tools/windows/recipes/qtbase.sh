# Qt Gui, Qt Widgets and the Windows platform plugin for the window, built
# with Debian's own Qt 6.4.2 host tools (moc, rcc, uic). Its own prefix, not
# Qt Core's (recipes/qtcore.sh): the core and mfd-check keep building against
# that one, and a half-built Gui never touches it. Parts the window does not
# use are left out to keep this build short: Network and Test (only the Linux
# widget tests use them), OpenGL, Vulkan, Direct2D, printing, SQL, XML, PDF,
# FreeType (Windows draws text with its own font engines), HarfBuzz (the
# program's texts need no shaping beyond what the font engines do; it would
# be a tenth of the build), image formats beyond PNG and ICO, and the widgets
# no window of the program shows.
source_package=qt6-base
source_version=6.4.2+dfsg-10
depends=()

build() {
    # Debian's source leaves out the tablet library's headers (their licence
    # allows no changes): the Windows plugin builds without that tablet
    # support (pens through Windows' own pointer messages stay). And without
    # Direct2D Qt Gui has no DirectWrite font database, which the plugin
    # would otherwise ask for: it keeps to its GDI one. A raster window no
    # longer asks Direct3D 9 for the graphics card's screen when it is
    # created (a workaround meant for OpenGL windows; under Wine without a
    # GPU it cost half a second of the first paint).
    patch -p1 <"$windows_dir/qtbase/windows-plugin.patch"
    # Qt compiles with precompiled headers; ccache caches those builds only
    # when told that their time stamps may differ.
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    local off=(sql dbus concurrent xml printsupport opengl vulkan openssl zstd glib icu
        network testlib pkg_config jpeg gif movie pdf freetype harfbuzz direct2d sessionmanager
        systemtrayicon tuiotouch vnc textodfwriter textmarkdownreader textmarkdownwriter
        style_fusion graphicsview mdiarea calendarwidget datetimeedit lcdnumber dial
        fontdialog fontcombobox colordialog wizard errormessage keysequenceedit undoview
        columnview datawidgetmapper splashscreen toolbox commandlinkbutton)
    local features=() feature
    for feature in "${off[@]}"; do features+=("-DFEATURE_$feature=OFF"); done
    cmake -G Ninja -S "$src" -B "$work/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DINPUT_opengl=no -DINPUT_openssl=no \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_libpng=OFF -DFEATURE_system_png=OFF \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_png=ON \
        -DFEATURE_ico=ON -DFEATURE_style_windowsvista=ON -DFEATURE_accessibility=ON \
        "${features[@]}"
    cmake --build "$work/build" -j"$jobs"
    cmake --install "$work/build"
}
