# tervok_library(<target> [ROOT dir] [DEPS ...] [TEST_DEPS ...] [TEST_TIMEOUT seconds])
# Builds every .cpp/.c under ROOT (default: source/) into a static library whose
# include root is ROOT, and every .cpp under tests/ into <target>_tests.
function(tervok_library name)
  cmake_parse_arguments(A "" "ROOT;INCLUDE_ROOT;TEST_TIMEOUT" "DEPS;TEST_DEPS;TEST_DIRS" ${ARGN})
  if(NOT A_ROOT)
    set(A_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/source)
  endif()
  if(NOT A_INCLUDE_ROOT)
    set(A_INCLUDE_ROOT ${A_ROOT})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_ROOT}/*.cpp ${A_ROOT}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${A_INCLUDE_ROOT})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    # Headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
  tervok_tests(${name} DEPS ${A_TEST_DEPS} TIMEOUT ${A_TEST_TIMEOUT} DIRS ${A_TEST_DIRS})
endfunction()

# tervok_tests(<target> [DEPS ...] [TIMEOUT seconds] [DIRS ...]): <target>_tests
# from tests/*.cpp, or from DIRS' *.cpp where a library keeps its tests beside
# its areas, if any. TIMEOUT replaces the preset's for programs whose tests run
# the whole game.
function(tervok_tests name)
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS;DIRS" ${ARGN})
  if(NOT TERVOK_TESTS)
    return()
  endif()
  if(NOT A_DIRS)
    set(A_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  set(tests)
  foreach(dir IN LISTS A_DIRS)
    file(GLOB_RECURSE dir_tests CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND tests ${dir_tests})
  endforeach()
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE ${name} ${A_DEPS} GTest::gmock GTest::gtest_main)
  # The platform's own tests stand below Base and keep to the platform.
  if(NOT name MATCHES "^Platform")
    target_link_libraries(${name}_tests PRIVATE TestSupport)
  endif()
  target_include_directories(${name}_tests PRIVATE ${A_DIRS})
  # Tests never touch the user's own folders (their home is inside the build
  # tree) nor open windows on the developer's screen.
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-home)
  tervok_register_tests(${name}_tests SOURCES ${tests} TIMEOUT ${A_TIMEOUT})
endfunction()

# tervok_register_tests(<program> SOURCES ... [TIMEOUT seconds]): the
# program's tests for CTest. Each test runs in a process of its own
# (gtest_discover_tests), or, with TERVOK_TEST_SHARDS (the ci preset), in
# shards of about TERVOK_TEST_SHARD_SIZE tests, one process each: a test
# process costs a tenth of a second or more in the loader alone, which on two
# cores made the starts of three thousand processes a quarter of the suite's
# time. The whole-game runs (SampleDataRun*) keep a process and a CTest entry
# of their own either way, and every program also runs once shuffled.
# TIMEOUT replaces the preset's for programs whose tests run the whole game;
# those start first, so that the short tests fill the cores beside them.
function(tervok_register_tests program)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES" ${ARGN})
  set(timeout)
  if(A_TIMEOUT)
    set(timeout TIMEOUT ${A_TIMEOUT} COST 1000)
  endif()
  set(home "HOME=${PROJECT_BINARY_DIR}/test-home")
  if(NOT TERVOK_TEST_SHARDS)
    gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      # One value per property: the discovered tests' property list is flat, so
      # a second variable in ENVIRONMENT would be read as a property name and
      # swallow the time-out after it.
      PROPERTIES ENVIRONMENT "${home}" ENVIRONMENT_MODIFICATION "TERVOK_HEADLESS=set:1" ${timeout})
  else()
    set(count 0)
    set(whole_game OFF)
    foreach(source IN LISTS A_SOURCES)
      file(STRINGS ${source} cases REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      list(LENGTH cases n)
      math(EXPR count "${count} + ${n}")
      foreach(line IN LISTS cases)
        if(line MATCHES "SampleDataRun")
          set(whole_game ON)
        endif()
      endforeach()
    endforeach()
    if(whole_game)
      gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST TEST_FILTER "SampleDataRun*"
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ENVIRONMENT "${home}" ENVIRONMENT_MODIFICATION "TERVOK_HEADLESS=set:1" ${timeout})
    endif()
    math(EXPR shards "(${count} + ${TERVOK_TEST_SHARD_SIZE} - 1) / ${TERVOK_TEST_SHARD_SIZE}")
    if(shards LESS 1)
      set(shards 1)
    endif()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
      set(test ${program}.shard${index})
      add_test(NAME ${test} COMMAND ${program} --gtest_brief=1 --gtest_filter=-SampleDataRun*
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${test} PROPERTIES LABELS shard
        ENVIRONMENT "${home};TERVOK_HEADLESS=1;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
      if(A_TIMEOUT)
        set_tests_properties(${test} PROPERTIES TIMEOUT ${A_TIMEOUT})
      endif()
    endforeach()
  endif()
  tervok_shuffled_test(${program})
  if(A_TIMEOUT)
    set_tests_properties(${program}.shuffled PROPERTIES TIMEOUT ${A_TIMEOUT})
  endif()
endfunction()

# <program>.shuffled: every test of the program once more, in one process and
# in a shuffled order (a new seed each run; a failure prints it), so that state
# one test leaves behind for the next shows up. Label "shuffled". The
# whole-game run is left out: the game runs in a child of its own, so it
# leaves nothing behind, and running it twice doubles the suite's longest test.
function(tervok_shuffled_test program)
  add_test(NAME ${program}.shuffled COMMAND ${program} --gtest_shuffle --gtest_brief=1
    --gtest_filter=-SampleDataRun*
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${program}.shuffled PROPERTIES
    ENVIRONMENT "HOME=${PROJECT_BINARY_DIR}/test-home;TERVOK_HEADLESS=1" LABELS shuffled)
endfunction()

# tervok_benchmark(<name> sources... DEPS ...)
function(tervok_benchmark name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${A_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} TestSupport benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tervok_tool(<name> <main source> [LIBRARY <lib>] [TESTS sources...])
# A command-line tool under tools/: its program from the main source linked with
# its library, and <name>_tests (which know the program's path as
# <NAME>_TOOL_PATH and run with their home inside the build tree, like every test).
function(tervok_tool name main)
  cmake_parse_arguments(A "" "LIBRARY" "TESTS" ${ARGN})
  add_executable(${name} ${main})
  target_link_libraries(${name} PRIVATE ${A_LIBRARY})
  if(NOT TERVOK_TESTS OR NOT A_TESTS)
    return()
  endif()
  add_executable(${name}_tests ${A_TESTS})
  target_link_libraries(${name}_tests PRIVATE ${A_LIBRARY} TestSupport GTest::gmock GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/components/Base/tests)
  string(TOUPPER ${name} upper)
  tervok_build_path(${name}_tests ${upper}_TOOL_PATH "$<TARGET_FILE:${name}>")
  add_dependencies(${name}_tests ${name})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-home)
  tervok_register_tests(${name}_tests SOURCES ${A_TESTS})
endfunction()

# tervok_build_path(<target> <NAME> <value>): NAME names a path of the build or
# source tree (a tool, the sample data, shaders) in <target>'s sources. The
# value lives in one small generated source of the target; every other object
# sees only a declaration, so its compiler-cache key is the same in any
# checkout folder. NAME is an expression of type const char*.
function(tervok_build_path target name value)
  set(stem ${CMAKE_CURRENT_BINARY_DIR}/build_paths/${target})
  get_target_property(started ${target} TERVOK_BUILD_PATHS)
  if(NOT started)
    set_property(TARGET ${target} PROPERTY TERVOK_BUILD_PATHS ON)
    file(GENERATE OUTPUT ${stem}.h CONTENT
      "#pragma once\n$<TARGET_PROPERTY:${target},TERVOK_BUILD_PATH_DECLARATIONS>")
    file(GENERATE OUTPUT ${stem}.cpp CONTENT
      "#include \"${target}.h\"\n$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},TERVOK_BUILD_PATH_VALUES>>")
    target_sources(${target} PRIVATE ${stem}.cpp)
    set_source_files_properties(${stem}.cpp TARGET_DIRECTORY ${target} PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
    target_compile_options(${target} PRIVATE "SHELL:-include ${stem}.h")
  endif()
  set_property(TARGET ${target} APPEND_STRING PROPERTY TERVOK_BUILD_PATH_DECLARATIONS
    "extern const char* const tervokBuildPath_${name};\n#define ${name} tervokBuildPath_${name}\n")
  set_property(TARGET ${target} APPEND_STRING PROPERTY TERVOK_BUILD_PATH_VALUES
    "const char* const tervokBuildPath_${name} = \"${value}\";\n")
endfunction()
