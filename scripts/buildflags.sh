# Compiler and linker flags of a Debian package build, for CMake. Sourced by test.sh, run.sh and
# the benchmarks, so that what is tested is what ships: the package itself takes the same flags
# from debian/rules, through dpkg-buildflags, and the protection flags added below are the ones
# debian/rules adds.
#
#   rv93_buildflags [ARCH]
#
# fills the array RV93_BUILDFLAGS with -DCMAKE_<LANG>_FLAGS=... and -DCMAKE_*_LINKER_FLAGS=...
# for the Debian architecture ARCH (default: this machine's): the flags dpkg-buildflags gives
# with every hardening feature on, plus stack-clash protection and control-flow protection where
# that release's dpkg does not add them yet (Debian 12's does not, 13's does). CMake reads no
# CPPFLAGS, so the preprocessor flags go into the compiler flags. Needs dpkg-dev.
rv93_buildflags() {
    local arch=${1:-$(dpkg --print-architecture)}
    local -a env=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_HOST_ARCH="$arch")
    local cflags cxxflags cppflags ldflags extra=() flag
    cflags=$("${env[@]}" dpkg-buildflags --get CFLAGS)
    cxxflags=$("${env[@]}" dpkg-buildflags --get CXXFLAGS)
    cppflags=$("${env[@]}" dpkg-buildflags --get CPPFLAGS)
    ldflags=$("${env[@]}" dpkg-buildflags --get LDFLAGS)
    # dpkg's own path map names the folder it was called in: these builds keep their real paths,
    # for the debugger.
    cflags=$(rv93_drop_prefix_maps "$cflags")
    cxxflags=$(rv93_drop_prefix_maps "$cxxflags")
    case $arch in
        amd64 | i386) extra=(-fstack-clash-protection -fcf-protection) ;;
        arm64) extra=(-fstack-clash-protection -mbranch-protection=standard) ;;
        *) extra=(-fstack-clash-protection) ;;
    esac
    for flag in "${extra[@]}"; do
        case " $cxxflags " in *" $flag "*) ;; *) cxxflags+=" $flag" ;; esac
        case " $cflags " in *" $flag "*) ;; *) cflags+=" $flag" ;; esac
    done
    RV93_BUILDFLAGS=(
        "-DCMAKE_C_FLAGS=$cppflags $cflags"
        "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags"
        "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
        "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
        "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags"
    )
}

rv93_drop_prefix_maps() {
    local flag out=()
    for flag in $1; do
        case $flag in -ffile-prefix-map=* | -fdebug-prefix-map=*) ;; *) out+=("$flag") ;; esac
    done
    echo "${out[*]}"
}
