# vorn_library(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# One static library per subsystem folder or room; its sources are the folder's *.cpp files
# (subfolders are rooms of their own and are not globbed; files named *_main.cpp are
# program entries and belong to the program, not the library). The folder's files may
# include headers of the libraries named in DEPS and of everything those name in turn, and
# nothing else of ours: the test rooms.include_rule checks it (cmake/CheckRooms.cmake).
function(vorn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN ARG_DEPS " " deps)
  set_property(GLOBAL APPEND PROPERTY VORN_ROOMS "${name}|${folder}|${deps}")
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    # A subsystem whose code has not landed yet: nothing to compile, but callers can name it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vorn_sanitizer_defaults(<target>): a program of a sanitizer build gets the runtimes'
# defaults (cmake/sanitizer_defaults.cpp says why).
function(vorn_sanitizer_defaults target)
  if(VORN_SANITIZE OR VORN_FUZZ)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
endfunction()

# vorn_program(<name> SOURCES <files...> DEPS <targets...>): a program placed in the game tree.
function(vorn_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vorn_sanitizer_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORN_GAME_DIR})
endfunction()

# vorn_tool(<name> SOURCES <files...> DEPS <targets...>): a writer or reader of our file formats.
function(vorn_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  vorn_sanitizer_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endfunction()

# vorn_test_suite(<name> DEPS <targets...>): one GoogleTest program from tests/<folder>/*.cpp.
function(vorn_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  vorn_sanitizer_defaults(${name})
  target_link_libraries(${name} PRIVATE vorn_test_support ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt, so a new
# tool, test suite or benchmark needs no edit of a shared file.
function(vorn_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vorn_fuzz_target(<name> <source> <corpus dir>): a plain replay program, run over its
# corpus as a test, and with -DVORN_FUZZ=ON under clang also a libFuzzer program <name>_libfuzzer.
function(vorn_fuzz_target name source corpus)
  add_executable(${name} ${source})
  vorn_sanitizer_defaults(${name})
  target_link_libraries(${name} PRIVATE vorn_foundation)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(VORN_TESTS)
    file(GLOB inputs CONFIGURE_DEPENDS ${corpus}/*)
    if(inputs)
      add_test(NAME ${name}.corpus COMMAND ${name} ${inputs})
    endif()
  endif()
  if(VORN_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_libfuzzer ${source})
    vorn_sanitizer_defaults(${name}_libfuzzer)
    target_compile_definitions(${name}_libfuzzer PRIVATE VORN_LIBFUZZER)
    target_compile_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined
                           -fno-sanitize-recover=all)
    target_link_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined
                        -fno-sanitize-recover=all)
    target_link_libraries(${name}_libfuzzer PRIVATE vorn_foundation)
    set_target_properties(${name}_libfuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endfunction()

# Writes the rooms with their folders and the libraries they name, and adds the test that
# checks every quoted include of a room against them. Call once, after every library.
function(vorn_check_rooms)
  get_property(rooms GLOBAL PROPERTY VORN_ROOMS)
  list(JOIN rooms "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/rooms.txt "${text}\n")
  if(VORN_TESTS)
    add_test(NAME rooms.include_rule
             COMMAND ${CMAKE_COMMAND} -DROOMS=${CMAKE_BINARY_DIR}/rooms.txt
                     -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckRooms.cmake)
  endif()
endfunction()
