# tarn_room(NAME [SPLIT] [DEPS lib...] [TEST_DEPS lib...])
# Builds every *.cpp of the current folder, except *_test.cpp, *_bench.cpp,
# *_fuzz.cpp and *_main.cpp, into the static library NAME, and every
# *_test.cpp into NAME_tests (with SPLIT each X_test.cpp into NAME_X_tests),
# registered with CTest; with TARN_FUZZ every
# *_fuzz.cpp into a libFuzzer program of its own name.  New files need no
# edit here: the globs pick them up.
# tarn_room_tests(BIN ROOM SOURCES file... [DEPS lib...]): one test binary.
function(tarn_room_tests bin room)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${bin} ${T_SOURCES})
  target_link_libraries(${bin} PRIVATE ${room} ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${bin} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TARN_BUILD_DIR=${PROJECT_BINARY_DIR}")
endfunction()

function(tarn_room name)
  cmake_parse_arguments(R "SPLIT" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_src "")
  set(test_src "")
  set(fuzz_src "")
  foreach(f ${all})
    get_filename_component(base ${f} NAME)
    if(base MATCHES "_test\\.cpp$")
      list(APPEND test_src ${f})
    elseif(base MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_src ${f})
    elseif(base MATCHES "(_bench|_main)\\.cpp$")
    else()
      list(APPEND lib_src ${f})
    endif()
  endforeach()
  if(lib_src)
    add_library(${name} STATIC ${lib_src})
  else()
    add_library(${name} INTERFACE)
  endif()
  get_target_property(kind ${name} TYPE)
  if(kind STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${R_DEPS} Threads::Threads)
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${R_DEPS} Threads::Threads)
  endif()
  if(TARN_TESTS AND test_src)
    if(R_SPLIT)
      # Long end-to-end rooms: one binary per test file, so that a run of
      # each binary whole (shuffled, repeated) goes side by side.
      foreach(f ${test_src})
        get_filename_component(stem ${f} NAME_WE)
        string(REGEX REPLACE "_test$" "" stem ${stem})
        tarn_room_tests(${name}_${stem}_tests ${name} SOURCES ${f} DEPS ${R_TEST_DEPS})
      endforeach()
    else()
      tarn_room_tests(${name}_tests ${name} SOURCES ${test_src} DEPS ${R_TEST_DEPS})
    endif()
  endif()
  if(TARN_FUZZ)
    foreach(f ${fuzz_src})
      get_filename_component(fuzz ${f} NAME_WE)
      add_executable(${fuzz} ${f})
      target_link_libraries(${fuzz} PRIVATE ${name})
      target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
      target_compile_definitions(${fuzz} PRIVATE TARN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    endforeach()
  endif()
endfunction()

# tarn_program(NAME SOURCE DEPS lib...): one program of the system,
# placed in bin/ (make-demo links every program there into the demo).
function(tarn_program name src)
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

# tarn_test_program(NAME SOURCE DEPS lib...): a program the tests run (a
# fixture, a test bed), built only with the tests and placed in tests/bin/,
# out of the system's bin/ and so out of the demo installation.
function(tarn_test_program name src)
  if(NOT TARN_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "" "DEPS" ${ARGN})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${P_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/bin)
  # A build directory of an older tree may still hold it in bin/.
  file(REMOVE ${PROJECT_BINARY_DIR}/bin/${name})
endfunction()
