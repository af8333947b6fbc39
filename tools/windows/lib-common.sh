# Shared by tools/windows/build.sh: fetches a Debian source package through
# a private apt configuration (a deb-src entry of its own, so the machine's
# apt sources stay as they are) and builds one recipe into its own prefix,
# kept under a key made from the recipe, the toolchain and the keys of what
# it depends on. A prefix is used only once its build finished (.done).
win_triple=x86_64-w64-mingw32
win_cache=${MFD_WIN_CACHE:-$HOME/.cache/mfdkestra-win}
apt_dir=$win_cache/apt
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list"
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache")

private_apt_update() {
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    # The same archives as the machine's own apt source, for source packages.
    local uris
    uris=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | sort -u)
    : >"$apt_dir/sources.list.new"
    while read -r uri release; do
        [ -n "$uri" ] || continue
        case "$uri" in *debian*) ;; *) continue ;; esac
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $release main" \
            >>"$apt_dir/sources.list.new"
    done <<<"$uris"
    if ! [ -s "$apt_dir/sources.list.new" ]; then
        cat >"$apt_dir/sources.list.new" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
    fi
    mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
    apt-get "${apt_opts[@]}" update >/dev/null
}

# fetch_source PACKAGE VERSION DEST: unpacks Debian's source (patches applied).
fetch_source() {
    local package=$1 version=$2 dest=$3 dl=$win_cache/src
    mkdir -p "$dl"
    if ! ls "$dl/${package}_${version#*:}.dsc" >/dev/null 2>&1; then
        [ -f "$apt_dir/sources.list" ] || private_apt_update
        (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "$package=$version") ||
            { private_apt_update && (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "$package=$version"); }
    fi
    rm -rf "$dest"
    dpkg-source --no-check -x "$dl/${package}_${version#*:}.dsc" "$dest" >/dev/null
}

# Configure-and-make packages: configure's own arguments may be passed.
autotools_build() {
    ./configure --host="$win_triple" --prefix="$prefix" \
        CC="$win_triple-gcc-posix" CXX="$win_triple-g++-posix" \
        CPPFLAGS="$(for p in "${dep_prefixes[@]}"; do printf -- '-I%s/include ' "$p"; done)" \
        LDFLAGS="$(for p in "${dep_prefixes[@]}"; do printf -- '-L%s/lib ' "$p"; done)" "$@"
    make -j"$jobs"
    make install
}

# Meson packages, with a cross file made for the dependencies at hand.
meson_build() {
    local includes="" libs=""
    for p in "${dep_prefixes[@]}"; do
        includes+="'-I$p/include', "
        libs+="'-L$p/lib', "
    done
    cat >"$work/cross.ini" <<CROSS
[binaries]
c = '$win_triple-gcc-posix'
cpp = '$win_triple-g++-posix'
ar = '$win_triple-gcc-ar-posix'
strip = '$win_triple-strip'
windres = '$win_triple-windres'
pkgconfig = 'pkg-config'

[built-in options]
c_args = [$includes]
c_link_args = [$libs]
cpp_args = [$includes]
cpp_link_args = [$libs]

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
    # Meson looks for plain libraries (libintl) where the compiler does.
    export LIBRARY_PATH C_INCLUDE_PATH
    LIBRARY_PATH=$(IFS=:; for p in "${dep_prefixes[@]}"; do printf '%s/lib:' "$p"; done)
    C_INCLUDE_PATH=$(IFS=:; for p in "${dep_prefixes[@]}"; do printf '%s/include:' "$p"; done)
    meson setup "$work/build" . --cross-file "$work/cross.ini" --prefix="$prefix" \
        --libdir=lib --buildtype=release --wrap-mode=nodownload -Ddefault_library=shared "$@"
    ninja -C "$work/build" -j"$jobs"
    ninja -C "$work/build" install
}

# recipe_key NAME: hash of the recipe, the toolchain and the dependencies' keys.
recipe_key() {
    local name=$1 recipe=$windows_dir/recipes/$1.sh dep keys=""
    local depends=()
    # shellcheck disable=SC1090
    depends=($(bash -c "source '$recipe'; echo \${depends[@]}"))
    for dep in "${depends[@]}"; do keys+=$(recipe_key "$dep"); done
    # Files of the project's own that a recipe builds from (intl/, iconv/).
    local own=()
    [ -d "$windows_dir/$name" ] && mapfile -t own < <(find "$windows_dir/$name" -type f | sort)
    { cat "$recipe" "$windows_dir/mingw-w64.cmake" "${own[@]}"; echo "$keys"; } |
        sha256sum | cut -c1-16
}

recipe_prefix() { echo "$win_cache/prefix/$1-$(recipe_key "$1")"; }

# build_recipe NAME: builds it (and what it depends on) unless cached.
build_recipe() {
    local name=$1 prefix
    prefix=$(recipe_prefix "$name")
    [ -f "$prefix/.done" ] && return 0
    local depends=() dep
    depends=($(bash -c "source '$windows_dir/recipes/$name.sh'; echo \${depends[@]}"))
    for dep in "${depends[@]}"; do build_recipe "$dep"; done
    # One build of a recipe at a time, whoever else runs this script.
    mkdir -p "$win_cache"
    local lock
    exec {lock}>"$win_cache/.lock-$name"
    flock "$lock"
    if [ -f "$prefix/.done" ]; then
        exec {lock}>&-
        return 0
    fi
    local log=$log_dir/windows-lib-$name.log start=$SECONDS
    echo "windows: building $name (log: $log)"
    # Not tested with || : that would switch off set -e inside the subshell.
    local status=0
    set +e
    (
        set -euo pipefail
        # shellcheck disable=SC1090
        source "$windows_dir/recipes/$name.sh"
        work=$win_cache/work/$name
        src=$work/src
        toolchain=$windows_dir/mingw-w64.cmake
        jobs=${MFD_JOBS:-$(nproc)}
        dep_prefixes=()
        for dep in "${depends[@]}"; do dep_prefixes+=("$(recipe_prefix "$dep")"); done
        export MFD_WIN_PREFIXES
        MFD_WIN_PREFIXES=$(IFS=:; echo "${dep_prefixes[*]}")
        export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=""
        PKG_CONFIG_LIBDIR=$(for p in "${dep_prefixes[@]}"; do printf '%s/lib/pkgconfig:' "$p"; done)/usr/$win_triple/lib/pkgconfig
        export PKG_CONFIG_SYSROOT_DIR=""
        export CCACHE_DIR=$win_cache/ccache CCACHE_BASEDIR=$work
        rm -rf "$work" "$prefix"
        mkdir -p "$work" "$prefix"
        if [ -n "$source_package" ]; then
            fetch_source "$source_package" "$source_version" "$src"
        else
            cp -r "$windows_dir/$source_dir" "$src"
        fi
        cd "$src"
        build
        touch "$prefix/.done"
        rm -rf "$work"
    ) >"$log" 2>&1
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        echo "windows: $name failed, see $log" >&2
        tail -20 "$log" >&2
        return 1
    fi
    exec {lock}>&-
    echo "windows: $name built in $((SECONDS - start)) s"
}
