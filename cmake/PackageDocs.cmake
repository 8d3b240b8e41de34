# The documents Debian wants of every package, generated at configure time:
# the licence as a machine-readable copyright file (DEP-5) and a changelog
# with one entry for the current version. Both are native packages (the
# version has no Debian revision), so the changelog is changelog.gz.
# pagora_package_docs(PACKAGE COMPONENT) installs them with the README into
# share/doc/PACKAGE, the folder of the Debian package of that name.

set(PAGORA_PACKAGE_CONTACT "Pagora support <${PAGORA_SUPPORT_EMAIL}>")

# The licence: its name, the copyright line, then the text.
set(license_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license_file})
file(STRINGS ${license_file} license_lines)
list(POP_FRONT license_lines license_title)
# DEP-5 names the MIT licence by the short name Debian gives it.
if(NOT license_title STREQUAL "MIT License")
  message(FATAL_ERROR "LICENSE is no longer the MIT licence ('${license_title}'): "
                      "give cmake/PackageDocs.cmake its DEP-5 short name")
endif()
set(license_name Expat)
set(license_holder "")
set(license_text "")
foreach(line IN LISTS license_lines)
  if(license_holder STREQUAL "")
    if(line MATCHES "^Copyright \\([cC]\\) (.+)$")
      set(license_holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    if(NOT license_text STREQUAL "")
      string(APPEND license_text "\n .")
    endif()
  else()
    string(APPEND license_text "\n ${line}")
  endif()
endforeach()
if(license_holder STREQUAL "" OR license_text STREQUAL "")
  message(FATAL_ERROR "LICENSE has no line 'Copyright (c) YEAR HOLDER' followed by the licence's text")
endif()
set(PAGORA_DEBIAN_COPYRIGHT ${PROJECT_BINARY_DIR}/package-docs/copyright)
file(CONFIGURE OUTPUT ${PAGORA_DEBIAN_COPYRIGHT} @ONLY CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Pagora for Axure
Upstream-Contact: @PAGORA_PACKAGE_CONTACT@

Files: *
Copyright: @license_holder@
License: @license_name@@license_text@
")

# The changelog's date in the form Debian's changelog wants, from one
# reading of the build's clock (SOURCE_DATE_EPOCH when set, as for the manual
# pages). Day and month names by hand: CMake's %a and %b follow the locale.
string(TIMESTAMP now "%w;%d;%m;%Y;%H:%M:%S" UTC)
list(GET now 0 weekday)
list(GET now 1 day)
list(GET now 2 month)
list(GET now 3 year)
list(GET now 4 time)
set(weekdays Sun Mon Tue Wed Thu Fri Sat)
set(months - Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month "1${month} - 100") # without the leading zero
list(GET weekdays ${weekday} weekday)
list(GET months ${month} month)
set(changelog_date "${weekday}, ${day} ${month} ${year} ${time} +0000")
set(changelog ${PROJECT_BINARY_DIR}/package-docs/changelog)
file(CONFIGURE OUTPUT ${changelog} @ONLY CONTENT
"pagora (@PROJECT_VERSION@) unstable; urgency=medium

  * Pagora for Axure @PROJECT_VERSION@.

 -- @PAGORA_PACKAGE_CONTACT@  @changelog_date@
")

# Compressed without the file's name and time, so that the package is the
# same for the same sources.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(PAGORA_DEBIAN_CHANGELOG ${changelog}.gz)
add_custom_command(OUTPUT ${PAGORA_DEBIAN_CHANGELOG}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${changelog} > ${PAGORA_DEBIAN_CHANGELOG}
  DEPENDS ${changelog}
  COMMENT "Compressing the package changelog")
add_custom_target(pagora_changelog ALL DEPENDS ${PAGORA_DEBIAN_CHANGELOG})

function(pagora_package_docs package component)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PAGORA_DEBIAN_COPYRIGHT} ${PAGORA_DEBIAN_CHANGELOG}
          DESTINATION ${doc_dir} COMPONENT ${component})
endfunction()
