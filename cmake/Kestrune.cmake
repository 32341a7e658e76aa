# kst_library(<target> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
#   One static library per package; headers are included from the project
#   root ("base/error.hpp", "internal/errs/errs.hpp").
# kst_test(<target> SOURCES ... [DEPS ...])
#   One GoogleTest binary per package, registered with CTest.
# kst_testing(<target> [SOURCES ...] [DEPS ...])
#   A package's test-only target: its fakes and the contract tests of its
#   ports, in headers named *_testing.hpp. Only test binaries link it, and it
#   exists only when tests are built.

# Designated initializers leave members at their defaults on purpose, which
# -Wextra would report as missing initializers.
set(KESTRUNE_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KESTRUNE_WARNINGS_AS_ERRORS)
  list(APPEND KESTRUNE_WARNINGS -Werror)
endif()

function(kst_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_DEPS})
endfunction()

function(kst_test name)
  if(NOT KESTRUNE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KESTRUNE_TEST=1")
endfunction()

function(kst_testing name)
  if(NOT KESTRUNE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${KESTRUNE_WARNINGS})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPS} GTest::gmock GTest::gtest)
endfunction()
