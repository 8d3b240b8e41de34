# The signing secret shared with the service. The binary carries it only in a
# scrambled form: code unit i of the stored text is the secret reversed, with
# (i div 4) + 1 added to position i. The program undoes this when it signs.
set(PAGORA_SIGN_SECRET "pagora0test0signing0secret0000000000abcd" CACHE STRING
    "The 40-character request-signing secret shared with the service (printable ASCII, no upper-case letters)")

function(pagora_generate_sign_secret output)
  string(LENGTH "${PAGORA_SIGN_SECRET}" length)
  if(NOT length EQUAL 40)
    message(FATAL_ERROR "PAGORA_SIGN_SECRET must have 40 characters, not ${length}")
  endif()
  if(PAGORA_SIGN_SECRET MATCHES "[A-Z]")
    message(FATAL_ERROR "PAGORA_SIGN_SECRET must not contain upper-case letters")
  endif()
  set(printable " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~")
  set(units "")
  foreach(i RANGE 0 39)
    math(EXPR source "39 - ${i}")
    string(SUBSTRING "${PAGORA_SIGN_SECRET}" ${source} 1 char)
    string(FIND "${printable}" "${char}" index)
    if(index LESS 0)
      message(FATAL_ERROR "PAGORA_SIGN_SECRET must be printable ASCII")
    endif()
    math(EXPR unit "32 + ${index} + ${i} / 4 + 1")
    list(APPEND units "${unit}")
  endforeach()
  list(JOIN units ", " PAGORA_SCRAMBLED_SIGN_SECRET)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/SignSecret.h.in ${output} @ONLY)
endfunction()
