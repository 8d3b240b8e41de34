# The Debian packages (cpack -G DEB, or scripts/package.sh), one per install
# component of cmake/Install.cmake, under /usr:
#   pagora-cli  the command-line program alone, for CI machines and servers:
#               it links Qt Core only, so it pulls in no desktop libraries;
#   pagora      the window, and through its dependency the command as well.
# The libraries the programs link are found by dpkg-shlibdeps; what Qt loads
# at run time is named here.
if(NOT UNIX OR APPLE)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pagora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pagora")
set(CPACK_PACKAGE_CONTACT "${PAGORA_PACKAGE_CONTACT}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli desktop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Both come from the one source, whose changelog names it.
set(CPACK_DEBIAN_PACKAGE_SOURCE pagora)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each package's first description line is its synopsis. CPACK_PACKAGE_
# DESCRIPTION_SUMMARY stays unset: CPack would put it before both.
function(pagora_deb_description component)
  string(TOUPPER ${component} component)
  list(JOIN ARGN "" description)
  set(CPACK_DEBIAN_${component}_DESCRIPTION "${description}" PARENT_SCOPE)
endfunction()

set(CPACK_DEBIAN_CLI_PACKAGE_NAME pagora-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
pagora_deb_description(cli
  "publish Axure RP prototypes to Pagora from scripts and CI\n"
  "Pagora for Axure finds the prototype that Axure RP serves while its preview\n"
  "runs, or reads a folder exported from Axure RP as HTML, fingerprints the\n"
  "pages and uploads what changed into a prototype of a Pagora project,\n"
  "following the service's processing to its end.\n"
  "\n"
  "This package holds the command-line program pagora-upload, which needs no\n"
  "desktop: it suits CI machines and servers. The desktop program is in the\n"
  "package pagora.")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME pagora)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION graphics)
pagora_deb_description(desktop
  "publish Axure RP previews to the Pagora design-handoff service\n"
  "Pagora for Axure finds the prototype that Axure RP serves while its preview\n"
  "runs, reads it page by page, fingerprints the pages and uploads what changed\n"
  "into a prototype of a Pagora project, following the service's processing to\n"
  "its end.\n"
  "\n"
  "This package holds the desktop program pagora. The command-line program\n"
  "pagora-upload, for scripts and CI, comes with it in the package pagora-cli.")
# The window's package brings the command along, of the same build.
set(CPACK_COMPONENT_DESKTOP_DEPENDS cli)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Loaded by Qt, not linked: the platform plug-ins (X11, Wayland); the
# window's fonts. Opening web addresses and reading window titles use
# desktop tools when they are there.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-open-sans")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "fonts-wqy-microhei, xdg-utils, x11-utils")
include(CPack)
