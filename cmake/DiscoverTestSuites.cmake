# Read at ctest time (a TEST_INCLUDE_FILES entry): adds one ctest test per few GoogleTest suites of
# a test executable, named PREFIX + the suites' names joined by "+" and running those suites' tests
# in one process (so `ctest -R Suite` still finds every suite).
#
# A sanitizer process costs about a second of processor time before its first test (the loader,
# page faults and LeakSanitizer's scan at exit); quick unit tests that ran one process per suite
# spent a third of the unit label's time there. Suites share nothing but the fixtures'
# process-wide state, which the fixtures reset, and gtest's own output in the ctest log still
# names every test that failed.
#
# An executable that is missing or cannot list its tests (one that crashes at start-up) still gives
# a test, which fails, and it carries the label: a run selected by label (`ctest -L unit`) must fail
# on it rather than quietly run nothing of that program.
function(movlark_add_suite_tests executable prefix label timeout suites_per_process)
  if(NOT EXISTS "${executable}")
    add_test("${prefix}NOT_BUILT" "${executable}")
    set_tests_properties("${prefix}NOT_BUILT" PROPERTIES LABELS "${label}")
    return()
  endif()
  execute_process(COMMAND "${executable}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    add_test("${prefix}DISCOVERY_FAILED" "${executable}" --gtest_list_tests)
    set_tests_properties("${prefix}DISCOVERY_FAILED" PROPERTIES LABELS "${label}" TIMEOUT "${timeout}")
    return()
  endif()
  if(NOT listing MATCHES "\n[ ]+[A-Za-z_]")
    # A program that lists no test at all is as broken as one that cannot list them.
    add_test("${prefix}NO_TESTS_LISTED" "${executable}" --gtest_list_tests)
    set_tests_properties("${prefix}NO_TESTS_LISTED" PROPERTIES LABELS "${label}" TIMEOUT "${timeout}"
                         WILL_FAIL TRUE)
    return()
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with a dot, before an optional comment
    # (typed and parameterised suites add "  # TypeParam = …").
    if(line MATCHES "^([A-Za-z_][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      if(NOT suite MATCHES "^DISABLED_")
        list(APPEND suites "${suite}")
      endif()
    endif()
  endforeach()
  list(LENGTH suites count)
  set(first 0)
  while(first LESS count)
    set(names)
    set(filters)
    math(EXPR last "${first} + ${suites_per_process} - 1")
    if(last GREATER_EQUAL count)
      math(EXPR last "${count} - 1")
    endif()
    foreach(index RANGE ${first} ${last})
      list(GET suites ${index} suite)
      list(APPEND names "${suite}")
      list(APPEND filters "${suite}.*")
    endforeach()
    list(JOIN names "+" name)
    list(JOIN filters ":" filter)
    add_test("${prefix}${name}" "${executable}" "--gtest_filter=${filter}")
    # Desktop settings come from GSettings' in-process memory store. The desktop's dconf store
    # answers on a worker thread of its own that reads the environment after a read returned,
    # while each test start here sets HOME and the XDG folders again: a variable added moves the
    # environment's array, and the worker read the freed one (a crash in getenv). Tests that run
    # programs of their own (an editor keeping its session in dconf) keep a process each and the
    # desktop's store.
    set_tests_properties("${prefix}${name}" PROPERTIES LABELS "${label}" TIMEOUT "${timeout}"
                         ENVIRONMENT "GSETTINGS_BACKEND=memory")
    math(EXPR first "${last} + 1")
  endwhile()
endfunction()

# Read after gtest_discover_tests' own include file, which has just listed the tests of `executable`
# that `filter` selects into the variable TARGET_TESTS. A missing executable it stands in with a
# test named TARGET_NOT_BUILT and no label: this gives that test the label. A built one of which
# the filter selected no test (a journey row whose test was renamed) gets a test that fails and
# names `selection`, which says where the filter comes from: a run selected by label must not pass
# having run nothing of it, as with a program that cannot list its tests.
function(movlark_check_discovered_tests executable target prefix label filter selection cmake)
  if(NOT EXISTS "${executable}")
    set_tests_properties("${target}_NOT_BUILT" PROPERTIES LABELS "${label}")
  elseif("${${target}_TESTS}" STREQUAL "")
    add_test("${prefix}NO_TEST_SELECTED" "${cmake}" -E echo
             "${selection}: --gtest_filter=${filter} selects no test of ${executable}")
    set_tests_properties("${prefix}NO_TEST_SELECTED" PROPERTIES LABELS "${label}" WILL_FAIL TRUE)
  endif()
endfunction()
