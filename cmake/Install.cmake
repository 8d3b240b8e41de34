# What `cmake --install` puts where on a Linux desktop, in two components that
# become the two Debian packages (cmake/Package.cmake): `cli`, the
# command-line program with its manual page and documents, for machines
# without a desktop; `desktop`, the window program, its desktop entry, icons,
# manual page and documents. Stand-ins and tests have no install rules and are
# never installed.
include(GNUInstallDirs)

# Debian's permissions for every folder the install (and the package) makes,
# whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS pagora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
install(TARGETS pagora-upload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)

if(NOT UNIX OR APPLE)
  return()
endif()

# The icon: the logo drawing as it is, and PNG sizes rendered from it by a
# small build tool.
add_executable(svg-render ${PROJECT_SOURCE_DIR}/tools/svg-render/main.cpp)
target_link_libraries(svg-render PRIVATE pagora_svg_raster)
set_target_properties(svg-render PROPERTIES AUTOMOC OFF)
pagora_set_warnings(svg-render)
set(PAGORA_ICON_SVG ${PROJECT_SOURCE_DIR}/resources/icons/logo.svg)
set(PAGORA_ICON_SIZES 16 24 32 48 64 128 256 512)
set(icon_dir ${PROJECT_BINARY_DIR}/icons)
set(icon_pngs "")
foreach(size IN LISTS PAGORA_ICON_SIZES)
  set(png ${icon_dir}/${size}x${size}/pagora.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}/${size}x${size}
    COMMAND svg-render ${PAGORA_ICON_SVG} ${png} ${size}
    DEPENDS svg-render ${PAGORA_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon")
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
endforeach()
add_custom_target(pagora_icons ALL DEPENDS ${icon_pngs})
install(FILES ${PAGORA_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME pagora.svg
        COMPONENT desktop)

install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/pagora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop)

# The manual pages carry the version and the build's date (SOURCE_DATE_EPOCH
# when set, for reproducible packages); installed compressed, as man expects,
# without the file's name and time in the gzip header.
string(TIMESTAMP PAGORA_MAN_DATE "%Y-%m-%d" UTC)
find_program(GZIP_PROGRAM gzip REQUIRED)
function(pagora_man_page program component)
  set(man_page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/resources/man/${program}.1.in ${man_page} @ONLY)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${man_page} > ${man_page}.gz
    DEPENDS ${man_page}
    COMMENT "Compressing the manual page of ${program}")
  add_custom_target(${program}_man_page ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
pagora_man_page(pagora-upload cli)
pagora_man_page(pagora desktop)

# README, copyright and changelog in each package's documents folder.
include(PackageDocs)
pagora_package_docs(pagora-cli cli)
pagora_package_docs(pagora desktop)
