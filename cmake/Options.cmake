# Build options shared by every target of the project.
option(PAGORA_BUILD_TESTS "Build the test suite" ON)
option(PAGORA_BUILD_BENCH "Build the benchmarks" ON)
option(PAGORA_STRICT "Treat warnings as errors and enable libstdc++ assertions (CI)" OFF)
option(PAGORA_FUZZ "Build the libFuzzer targets (clang only); instruments every target for coverage" OFF)
set(PAGORA_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread (empty: none)")

# Warnings apply to our own targets only; pagora_set_warnings is called per target.
function(pagora_set_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(PAGORA_STRICT)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(PAGORA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC's flow analysis reports false "maybe uninitialized" warnings in
      # library headers once sanitizer instrumentation is on.
      target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  endif()
endfunction()

if(PAGORA_STRICT)
  add_compile_definitions(_GLIBCXX_ASSERTIONS QT_FORCE_ASSERTS)
endif()

if(PAGORA_SANITIZE)
  if(NOT PAGORA_SANITIZE MATCHES "^(address,undefined|undefined,address|address|undefined|thread)$")
    message(FATAL_ERROR "PAGORA_SANITIZE must be address,undefined or thread, not '${PAGORA_SANITIZE}'")
  endif()
  add_compile_options(-fsanitize=${PAGORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PAGORA_SANITIZE})
endif()

if(PAGORA_FUZZ)
  # Coverage and sanitizers in the libraries too, so the fuzzer sees into them.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
