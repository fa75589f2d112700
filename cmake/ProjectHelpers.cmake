# project_library(NAME [FILES ...] [EXCLUDE ...] DEPS ...)
#   One static library per subsystem folder. Sources are every .cpp/.h/.ui/.qrc
#   in the calling folder (not in sub-folders). Headers are included from the
#   program folder ("layers/Layer.h") or, for the platform, from the top
#   ("platform/core/ProfileFile.h").
#   A folder whose logic must stay free of widgets splits in two: the logic
#   library names its FILES, the widget library EXCLUDEs the same names.
function(project_library name)
  cmake_parse_arguments(PL "" "" "FILES;EXCLUDE;DEPS" ${ARGN})
  if(PL_FILES)
    set(_src)
    foreach(f ${PL_FILES})
      list(APPEND _src ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
  else()
    file(GLOB _src CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    foreach(f ${PL_EXCLUDE})
      list(REMOVE_ITEM _src ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    endforeach()
  endif()
  list(FILTER _src EXCLUDE REGEX ".*/main\\.cpp$")
  set(_has_cpp FALSE)
  foreach(f ${_src})
    if(f MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  get_filename_component(_parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  # The library's include path names its own folder only; the folders of its
  # dependencies come with them. A header of a folder that is not a
  # dependency (a layer above) is therefore not found: the build keeps the
  # layering. The folder is reached through a link in a directory of the
  # library's own, under the name the includes use.
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  get_filename_component(_group ${_parent} NAME)
  set(_inc ${CMAKE_BINARY_DIR}/include/${name})
  if(_group STREQUAL "platform")
    set(_link ${_inc}/${_group}/${_folder})
  else()
    set(_link ${_inc}/${_folder})
  endif()
  get_filename_component(_linkdir ${_link} DIRECTORY)
  file(MAKE_DIRECTORY ${_linkdir})
  if(NOT EXISTS ${_link})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${_link} SYMBOLIC)
  endif()
  set(_includes ${_inc})
  if(_has_cpp)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${_includes})
    target_link_libraries(${name} PUBLIC ${PL_DEPS})
    set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS
      "${CMAKE_CURRENT_SOURCE_DIR};${_parent}/resources")
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${_includes})
    target_link_libraries(${name} INTERFACE ${PL_DEPS})
  endif()
endfunction()

# project_test(NAME SOURCES ... LIBS ... [QT] [LABELS ...])
#   A test executable registered with CTest. GoogleTest's main unless QT is
#   given (then the sources bring their own QTEST_MAIN). Every test runs under
#   the offscreen platform with its settings homes in a temporary directory.
function(project_test name)
  cmake_parse_arguments(PT "QT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${PT_SOURCES})
  if(PT_QT)
    target_link_libraries(${name} PRIVATE ${PT_LIBS} Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE ${PT_LIBS} GTest::gtest GTest::gtest_main Qt6::Core)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT PT_TIMEOUT)
    set(PT_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${PT_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TALMA_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/talma;ORVEN_HOME=${CMAKE_BINARY_DIR}/testhome/${name}/orven;TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR};TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(PT_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${PT_LABELS}")
  endif()
  if(WITH_ASAN)
    # Every report fails the test; leaks inside system libraries are listed in
    # the suppression file, nothing of ours.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
endfunction()

# project_benchmark(NAME SOURCES ... LIBS ...): run by ./dev bench.
function(project_benchmark name)
  cmake_parse_arguments(PB "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT WITH_BENCH)
    return()
  endif()
  add_executable(${name} ${PB_SOURCES})
  target_link_libraries(${name} PRIVATE ${PB_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${BENCH_OUTPUT_DIRECTORY})
endfunction()

# project_bench_script(NAME SCRIPT [ENV VAR=VALUE ...]): a launcher NAME in the
# benchmark folder that runs the shell benchmark SCRIPT with the variables
# given and BUILD_DIR set, so ./dev bench runs it like the other benchmarks.
function(project_bench_script name script)
  cmake_parse_arguments(PS "" "" "ENV" ${ARGN})
  if(NOT WITH_BENCH)
    return()
  endif()
  set(_vars "")
  foreach(_v ${PS_ENV})
    string(REGEX REPLACE "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" "\\1='\\2' " _v "${_v}")
    string(APPEND _vars "${_v}")
  endforeach()
  set(_script ${BENCH_OUTPUT_DIRECTORY}/${name})
  file(WRITE ${_script}
    "#!/bin/sh\n${_vars}BUILD_DIR='${CMAKE_BINARY_DIR}' exec '${script}' \"$@\"\n")
  file(CHMOD ${_script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()

# project_fuzzer(NAME SOURCES ... LIBS ...): libFuzzer target, run by ./dev fuzz.
function(project_fuzzer name)
  cmake_parse_arguments(PF "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT WITH_FUZZ)
    return()
  endif()
  add_executable(${name} ${PF_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${PF_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FUZZ_OUTPUT_DIRECTORY})
  # "fuzzers" builds every fuzz target and only what they need.
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()

# Adds every direct sub-folder of the calling folder that has a CMakeLists.txt.
function(add_subfolders)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(child ${_children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
