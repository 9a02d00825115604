# The Debian package `kxrtools` (CPack): kxr, the window, the desktop entry and icons, the
# manual page, the monitor service and its example settings, the documents.
#   cpack --config build/CPackConfig.cmake -B build/packages   (or: bash scripts/package.sh)
# The library packages it depends on are found by dpkg-shlibdeps from the programs
# themselves, so a library added to a program needs no change here.

# Where the service unit and the settings folder go: absolute, as Debian wants them. For an
# install into a folder of your own (cmake --install build --prefix DIR), configure with both
# set below DIR.
set(KXR_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where the systemd unit is installed")
set(KXR_SYSCONF_DIR "/etc" CACHE PATH "Where the kxrtools settings folder is installed")

install(FILES ${CMAKE_SOURCE_DIR}/packaging/kxr-monitor@.service
        DESTINATION ${KXR_SYSTEMD_UNIT_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/monitor.conf.example
        DESTINATION ${KXR_SYSCONF_DIR}/kxrtools)
# The ports folder of the service (COMn aliases, made by root); empty at first.
install(DIRECTORY DESTINATION ${KXR_SYSCONF_DIR}/kxrtools/ports)

set(KXR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kxrtools)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KXR_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright DESTINATION ${KXR_DOC_DIR})

set(KXR_PACKAGE_MAINTAINER "KXRTools maintainers <maintainers@kxrtools.example>"
    CACHE STRING "Maintainer field of the Debian package")

# The changelog Debian asks of every package, dated by the last commit so that the same
# source gives the same package.
execute_process(COMMAND git log -1 --format=%aD
                WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                OUTPUT_VARIABLE KXR_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE kxr_git_failed)
if(kxr_git_failed OR KXR_CHANGELOG_DATE STREQUAL "")
  string(TIMESTAMP KXR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(KXR_CHANGELOG ${CMAKE_BINARY_DIR}/debian/changelog)
file(WRITE ${KXR_CHANGELOG}
     "kxrtools (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * KXRTools ${PROJECT_VERSION}.\n\n"
     " -- ${KXR_PACKAGE_MAINTAINER}  ${KXR_CHANGELOG_DATE}\n")
add_custom_command(OUTPUT ${KXR_CHANGELOG}.gz
    COMMAND gzip -9nkf ${KXR_CHANGELOG}
    DEPENDS ${KXR_CHANGELOG}
    COMMENT "Compressing the package changelog")
add_custom_target(kxr_package_changelog ALL DEPENDS ${KXR_CHANGELOG}.gz)
install(FILES ${KXR_CHANGELOG}.gz DESTINATION ${KXR_DOC_DIR})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kxrtools")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "KXRTools")
set(CPACK_PACKAGE_CONTACT ${KXR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for lithium battery protection boards")
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_PACKAGE_DESCRIPTION
    "KXRTools watches a battery protection board (BMS) through a USB-serial
adapter: cell voltages, current, capacities, temperatures, balancing, FET
and protection states, logged to a file a spreadsheet opens. It reads,
checks, saves and writes the board's parameters, calibrates it and
downloads new firmware.

The package holds the window (kxrtools), the command line (kxr) with a
virtual board for trying it without hardware, and the systemd service
kxr-monitor@.service that monitors one serial port unattended.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KXR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The maintainer scripts create the service's system user with adduser and stop or restart
# its instances with deb-systemd-invoke (init-system-helpers, an essential package).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
    ${CMAKE_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles
     "${KXR_SYSCONF_DIR}/kxrtools/monitor.conf.example\n")

include(CPack)
