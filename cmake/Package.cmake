# The Debian package (cpack -G DEB, or scripts/package.sh): what
# cmake/Install.cmake installs, under /usr. The libraries the programs link
# are found by dpkg-shlibdeps; what Qt loads at run time is named here.
if(NOT UNIX OR APPLE)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pagora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pagora")
set(CPACK_PACKAGE_CONTACT "Pagora support <${PAGORA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publish Axure RP previews to the Pagora design-handoff service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Pagora for Axure finds the prototype that Axure RP serves while its preview\n"
    "runs, reads it page by page, fingerprints the pages and uploads what changed\n"
    "into a prototype of a Pagora project, following the service's processing to\n"
    "its end. The package holds the desktop program (pagora) and the command-line\n"
    "program for scripts and CI (pagora-upload).")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by Qt, not linked: the platform plug-ins (X11, Wayland); the
# window's fonts. Opening web addresses and reading window titles use
# desktop tools when they are there.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-open-sans")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, xdg-utils, x11-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
