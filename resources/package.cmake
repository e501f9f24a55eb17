# The Debian package, through CPack's DEB generator: scripts/build-deb.sh runs it.
# Included from resources.cmake once every install rule is there.

install(FILES "${RV93_RESOURCES_DIR}/org.rv93.RV93.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${RV93_RESOURCES_DIR}/copyright"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/rv93")

# The changelog in Debian's format for a native package, and the manual page, both compressed
# the way Debian wants them: maximum compression, no file name or time in the gzip header.
file(STRINGS "${RV93_RESOURCES_DIR}/changelog" rv93_changelog_head LIMIT_COUNT 1)
if(NOT rv93_changelog_head MATCHES "^rv93 \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "resources/changelog does not begin with version ${PROJECT_VERSION}: "
        "${rv93_changelog_head}")
endif()
set(rv93_gzipped "")
foreach(pair IN ITEMS "changelog:changelog.gz" "RV93.1:RV93.1.gz")
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 output)
    add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/${output}"
        COMMAND gzip -9nc "${RV93_RESOURCES_DIR}/${source}" > "${PROJECT_BINARY_DIR}/${output}"
        DEPENDS "${RV93_RESOURCES_DIR}/${source}"
        COMMENT "Compressing ${source}")
    list(APPEND rv93_gzipped "${PROJECT_BINARY_DIR}/${output}")
endforeach()
add_custom_target(rv93-package-docs ALL DEPENDS ${rv93_gzipped})
install(FILES "${PROJECT_BINARY_DIR}/changelog.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/rv93")
install(FILES "${PROJECT_BINARY_DIR}/RV93.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rv93)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "The RV93 developers <developers@rv93.org>"
    CACHE STRING "Maintainer field of the package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Watch a value and raise a warning or an alarm when it crosses its limits")
# The summary is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The operator sets the value, 0 to 100, with the scroll bar of the monitor
window. Once a second the program checks it: above 60 it raises an alarm,
otherwise above 30 a warning. Each event appends a numbered, time-stamped line
to its log window, which flashes until the operator acknowledges it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
# rv93_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack names the build host's architecture; a cross build's package is the target's (dpkg's
# name for the tool chain's multiarch triplet: aarch64-linux-gnu is arm64).
if(CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_LIBRARY_ARCHITECTURE)
        message(FATAL_ERROR "Cross-compiling for Debian: the tool chain names no multiarch "
                            "triplet (CMAKE_LIBRARY_ARCHITECTURE)")
    endif()
    execute_process(
        COMMAND dpkg-architecture "--target-type=${CMAKE_LIBRARY_ARCHITECTURE}" -qDEB_TARGET_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executable links, with the versions this system's packages name for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without it the program starts only where there is an X server (XWayland, too).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Every file and folder of the package gets the time of the last commit and the permissions of
# its kind, whatever the checkout's times and the builder's umask were.
set(CPACK_PRE_BUILD_SCRIPTS "${RV93_RESOURCES_DIR}/package-normalize.cmake")
include(CPack)
