# The Debian package: cpack -G DEB in a build folder (or cmake --workflow --preset package)
# writes cubearena_VERSION_ARCH.deb. It installs into /usr, so the unit and its options file
# land in /lib/systemd/system and /etc/default (see install-unit.cmake.in).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cubearena)
set(CPACK_PACKAGE_VENDOR "the cubearena developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "authoritative UDP server of a small four-player shooter")
set(CPACK_PACKAGE_DESCRIPTION "\
The server of a small first-person shooter for up to four players, run as a
systemd service or from a terminal with its console, with a headless client
that plays against it, a tool to check, draw and build levels, and a tool that
re-runs recorded matches.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CUBEARENA_PACKAGE_MAINTAINER "cubearena developers <cubearena@localhost.invalid>"
    CACHE STRING "The package's Maintainer field")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CUBEARENA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/conffiles)
include(CPack)
