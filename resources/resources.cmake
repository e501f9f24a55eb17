# Application icon, Windows resources and Linux desktop integration.
# Included from the top-level CMakeLists.txt once the targets RV93 and rv93core exist.

set(RV93_RESOURCES_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(RV93_ICON_DIR "${CMAKE_CURRENT_BINARY_DIR}/icons")
set(RV93_ICON_SIZES 256 128 64 48 32 16)

set(RV93_ICON_PNGS "")
foreach(size IN LISTS RV93_ICON_SIZES)
    list(APPEND RV93_ICON_PNGS "${RV93_ICON_DIR}/rv93-${size}.png")
endforeach()
set(RV93_ICON_ICO "${RV93_ICON_DIR}/rv93.ico")
set(RV93_ICON_WMICON "${RV93_ICON_DIR}/rv93.wmicon")

# The icon is drawn by a host tool at build time. A cross build cannot run a tool built for the
# target, so it has to be handed one built for the host.
if(CMAKE_CROSSCOMPILING)
    set(RV93_ICONMAKER "" CACHE FILEPATH "rv93-iconmaker built for the build host")
    if(NOT RV93_ICONMAKER)
        message(FATAL_ERROR "Cross-compiling: set RV93_ICONMAKER to a host build of rv93-iconmaker")
    endif()
    set(rv93_iconmaker "${RV93_ICONMAKER}")
    set(rv93_iconmaker_run "${RV93_ICONMAKER}")
else()
    add_executable(rv93-iconmaker "${RV93_RESOURCES_DIR}/iconmaker.cpp")
    target_link_libraries(rv93-iconmaker PRIVATE Qt6::Gui)
    set_target_properties(rv93-iconmaker PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    set(rv93_iconmaker rv93-iconmaker)
    if(WIN32)
        # Runs from the build tree, so it has to find the Qt DLLs on PATH.
        set(rv93_iconmaker_run "${CMAKE_COMMAND}" -E env
            --modify "PATH=path_list_prepend:$<TARGET_FILE_DIR:Qt6::Core>"
            $<TARGET_FILE:rv93-iconmaker>)
    else()
        set(rv93_iconmaker_run rv93-iconmaker)
    endif()
endif()

add_custom_command(
    OUTPUT ${RV93_ICON_PNGS} "${RV93_ICON_ICO}" "${RV93_ICON_WMICON}"
    COMMAND ${rv93_iconmaker_run} "${RV93_ICON_DIR}"
    DEPENDS ${rv93_iconmaker}
    COMMENT "Drawing the RV93 icon"
    VERBATIM)
add_custom_target(rv93-icons DEPENDS ${RV93_ICON_PNGS} "${RV93_ICON_ICO}" "${RV93_ICON_WMICON}")

# The window icon is loaded from :/icons/rv93-<size>.png, on X11 from :/icons/rv93.wmicon, which
# is kept uncompressed so that the program hands the window system the resource's own bytes.
# For a static rv93core Qt compiles the resource in separate object libraries; they need the
# icons drawn before rcc runs, too.
set(rv93_window_icon_files ${RV93_ICON_PNGS})
if(UNIX AND NOT APPLE)
    list(APPEND rv93_window_icon_files "${RV93_ICON_WMICON}")
endif()
qt_add_resources(rv93core "icons" PREFIX "/icons" BASE "${RV93_ICON_DIR}"
    FILES ${rv93_window_icon_files}
    OPTIONS --no-compress
    OUTPUT_TARGETS rv93_icon_resource_targets)
add_dependencies(rv93core rv93-icons)
foreach(resource_target IN LISTS rv93_icon_resource_targets)
    add_dependencies(${resource_target} rv93-icons)
endforeach()

if(WIN32)
    enable_language(RC)
    target_sources(RV93 PRIVATE "${RV93_RESOURCES_DIR}/rv93.rc")
    # rv93.rc names rv93.ico and rv93.manifest without a path; the resource compiler finds them
    # through the include path. Neither directory holds headers, so the C++ side is unaffected.
    target_include_directories(RV93 PRIVATE "${RV93_ICON_DIR}" "${RV93_RESOURCES_DIR}")
    set_source_files_properties("${RV93_RESOURCES_DIR}/rv93.rc" PROPERTIES
        OBJECT_DEPENDS "${RV93_ICON_ICO};${RV93_RESOURCES_DIR}/rv93.manifest")
    add_dependencies(RV93 rv93-icons)
    if(MSVC)
        # The manifest comes from rv93.rc; a second one from the linker would clash with it.
        target_link_options(RV93 PRIVATE /MANIFEST:NO)
    endif()
endif()

if(UNIX AND NOT APPLE)
    include(GNUInstallDirs)
    install(TARGETS RV93 RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
    install(FILES "${RV93_RESOURCES_DIR}/rv93.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
    foreach(size IN LISTS RV93_ICON_SIZES)
        install(FILES "${RV93_ICON_DIR}/rv93-${size}.png"
            DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
            RENAME rv93.png)
    endforeach()
    install(FILES "${RV93_RESOURCES_DIR}/org.rv93.RV93.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
    install(FILES "${RV93_RESOURCES_DIR}/RV93.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    # The Debian package takes its version from its changelog, the Windows installer from the
    # project: the two must agree.
    file(STRINGS "${PROJECT_SOURCE_DIR}/debian/changelog" rv93_changelog_head LIMIT_COUNT 1)
    if(NOT rv93_changelog_head MATCHES "^rv93 \\(${PROJECT_VERSION}\\) ")
        message(FATAL_ERROR "debian/changelog does not begin with version ${PROJECT_VERSION}: "
            "${rv93_changelog_head}")
    endif()
endif()
