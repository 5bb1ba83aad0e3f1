# Warnings are errors for the project's own targets; third-party headers come in as system includes.
function(ovix_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor
      -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wformat=2
      -Wimplicit-fallthrough -Wno-missing-field-initializers>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
  # g++ 12 reports std::string's own inlined copies as out of bounds at -O2 and above
  # (GCC bugs 105329, 105651): false positives in the standard library, not in our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
  endif()
endfunction()

# Adds a GoogleTest executable whose cases each run as their own CTest test, labelled "unit", or
# "threads" with THREADS (those also run under ThreadSanitizer in CI), or the first of LABELS.
function(ovix_add_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  # The ThreadSanitizer build makes and runs only the tests that exercise threads; the others stay
  # defined (so their folders configure) but are not built.
  if(OVIX_THREAD_TESTS_ONLY AND NOT T_THREADS)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  ovix_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # One label per test: a list would not survive gtest_discover_tests' property passing.
  if(T_THREADS)
    set(labels threads)
  elseif(T_LABELS)
    list(GET T_LABELS 0 labels)
  else()
    set(labels unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120 LABELS "${labels}")
endfunction()

# Makes `target` one layer of the program: warnings as errors, and an include folder of its own
# that holds only links to its source folders. Headers of a layer are reached only through that
# folder, which the layers linking it inherit, so an include of a layer above does not compile.
function(ovix_layer target)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
  ovix_warnings(${target})
endfunction()
