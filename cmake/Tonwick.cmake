# Build helpers shared by every subsystem.
#
#   tonwick_library(NAME SOURCES... [PUBLIC_LIBS ...] [LIBS ...])
#       static library tw_<NAME>; PUBLIC_LIBS are what its headers need, LIBS what only its sources use
#   tonwick_test(NAME module.Test SOURCES ... LIBS ... [SANITIZE asan tsan] [LABELS ...] [TIMEOUT s] [RUN_SERIAL]
#                [SOUND] [DEFINITIONS ...] [DEPENDS targets...] [ENVIRONMENT VAR=value...])
#       a test program run by ctest as NAME; sanitizer builds build only the tests marked for them.
#       SOUND: the test plays into or captures from the virtual microphone; such tests take turns,
#       since a tone one of them plays would reach what another one hears.
#   tonwick_bench(module SOURCES ... LIBS ...)        Google Benchmark program bench_<module>
#   tonwick_fuzzer(NAME fuzz_x SOURCES ... LIBS ... [SECONDS n] [CORPUS dir])

set(TONWICK_WARNINGS -Wall -Wextra)
if(TONWICK_WERROR)
  list(APPEND TONWICK_WARNINGS -Werror)
endif()

if(TONWICK_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TONWICK_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TONWICK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(TONWICK_SOURCE_ROOT ${CMAKE_SOURCE_DIR})

function(tonwick_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(tw_${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_compile_options(tw_${name} PRIVATE ${TONWICK_WARNINGS})
  target_include_directories(tw_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(tw_${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
  # Sanitizer and fuzz builds compile only what their tests and fuzzers link.
  if(TONWICK_SANITIZE OR TONWICK_FUZZ)
    set_target_properties(tw_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

function(tonwick_test name)
  cmake_parse_arguments(A "RUN_SERIAL;SOUND" "TIMEOUT" "SOURCES;LIBS;SANITIZE;LABELS;DEFINITIONS;DEPENDS;ENVIRONMENT" ${ARGN})
  if(TONWICK_FUZZ)
    return()
  endif()
  if(TONWICK_SANITIZE AND NOT TONWICK_SANITIZE IN_LIST A_SANITIZE)
    return()
  endif()
  string(REPLACE "." "_" exe "test_${name}")
  add_executable(${exe} ${A_SOURCES})
  target_compile_options(${exe} PRIVATE ${TONWICK_WARNINGS})
  target_compile_definitions(${exe} PRIVATE TONWICK_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
    TONWICK_BINARY_ROOT="${CMAKE_BINARY_DIR}" TONWICK_SHARED_ROOT="${CMAKE_SOURCE_DIR}/../shared")
  target_link_libraries(${exe} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(A_DEFINITIONS)
    target_compile_definitions(${exe} PRIVATE ${A_DEFINITIONS})
  endif()
  if(A_DEPENDS)
    add_dependencies(${exe} ${A_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${exe})
  if(A_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENVIRONMENT}")
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
  if(A_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(A_SOUND)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK tonwick-microphone)
  endif()
endfunction()

function(tonwick_bench module)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${module} ${A_SOURCES})
  target_compile_options(bench_${module} PRIVATE ${TONWICK_WARNINGS})
  target_compile_definitions(bench_${module} PRIVATE TONWICK_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
    TONWICK_SHARED_ROOT="${CMAKE_SOURCE_DIR}/../shared")
  target_link_libraries(bench_${module} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# A libFuzzer target, run by ctest for a bounded time as module.Fuzz<Name>.
function(tonwick_fuzzer name)
  cmake_parse_arguments(A "" "SECONDS;CORPUS;TEST" "SOURCES;LIBS" ${ARGN})
  if(NOT TONWICK_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT A_SECONDS)
    set(A_SECONDS 20)
  endif()
  set(corpus_dir ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(seed_args)
  if(A_CORPUS)
    set(seed_args ${A_CORPUS})
  endif()
  add_test(NAME ${A_TEST}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
      $<TARGET_FILE:${name}> -max_total_time=${A_SECONDS} -rss_limit_mb=2048 -timeout=10
      -print_final_stats=0 ${corpus_dir} ${seed_args})
  set_tests_properties(${A_TEST} PROPERTIES TIMEOUT 600)
  file(MAKE_DIRECTORY ${corpus_dir})
endfunction()
