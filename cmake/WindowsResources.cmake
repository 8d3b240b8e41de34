# What a Windows program file carries besides its code: the application icon
# (every size Windows asks for, rendered from the logo drawing at build time
# by the host's svg-render) and a version sheet from the project's version.
#
# PAGORA_HOST_SVG_RENDER: svg-render built for the machine that builds (a
# cross build cannot run its own).
set(PAGORA_HOST_SVG_RENDER "" CACHE FILEPATH "svg-render of the build machine, for the Windows icon")
if(NOT PAGORA_HOST_SVG_RENDER)
  message(FATAL_ERROR "A Windows build needs PAGORA_HOST_SVG_RENDER (scripts/windows/build.sh passes it)")
endif()

set(PAGORA_ICO ${PROJECT_BINARY_DIR}/pagora.ico)
add_custom_command(OUTPUT ${PAGORA_ICO}
  COMMAND ${PAGORA_HOST_SVG_RENDER} --ico ${PROJECT_SOURCE_DIR}/resources/icons/logo.svg ${PAGORA_ICO}
          16 20 24 32 40 48 64 256
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/logo.svg ${PAGORA_HOST_SVG_RENDER}
  COMMENT "Rendering the Windows icon")
add_custom_target(pagora_ico DEPENDS ${PAGORA_ICO})

# pagora_windows_resources(TARGET DESCRIPTION)
function(pagora_windows_resources target description)
  set(PAGORA_RC_NAME ${target})
  set(PAGORA_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon when it compiles the sheet.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${PAGORA_ICO})
  add_dependencies(${target} pagora_ico)
endfunction()

# The window's fonts, the ones the Linux package depends on, beside the
# programs and the test programs: the window takes them from a "fonts"
# folder next to the program (Style::WindowFont), so it looks the same on
# Windows and in the tests under Wine.
set(PAGORA_WINDOWS_FONTS
  /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf
  /usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf
  /usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf
  /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
set(font_copies "")
foreach(dir IN ITEMS ${PROJECT_BINARY_DIR}/src/fonts ${PROJECT_BINARY_DIR}/tests/fonts)
  foreach(font IN LISTS PAGORA_WINDOWS_FONTS)
    get_filename_component(name ${font} NAME)
    add_custom_command(OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${font} ${dir}/${name}
      DEPENDS ${font}
      COMMENT "Copying the font ${name}")
    list(APPEND font_copies ${dir}/${name})
  endforeach()
endforeach()
add_custom_target(pagora_fonts ALL DEPENDS ${font_copies})
