# Read at ctest time (a TEST_INCLUDE_FILES entry): adds one ctest test per GoogleTest suite of a
# test executable, named PREFIX + suite and running that suite's tests in one process.
#
# A sanitizer process costs about half a second of start-up before its first test; quick unit
# tests that ran one process each spent most of their time there. A suite runs in one process
# (its tests share nothing but the fixtures' process-wide state, which the fixtures reset), and
# gtest's own output in the ctest log still names every test that failed.
function(movlark_add_suite_tests executable prefix label timeout)
  if(NOT EXISTS "${executable}")
    add_test("${prefix}NOT_BUILT" "${executable}")
    return()
  endif()
  execute_process(COMMAND "${executable}" --gtest_list_tests
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
  if(NOT result EQUAL 0)
    add_test("${prefix}DISCOVERY_FAILED" "${executable}" --gtest_list_tests)
    return()
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # Suite lines start in the first column and end with a dot, before an optional comment
    # (typed and parameterised suites add "  # TypeParam = …").
    if(line MATCHES "^([A-Za-z_][^ ]*)\\.( |$)")
      set(suite "${CMAKE_MATCH_1}")
      if(suite MATCHES "^DISABLED_")
        continue()
      endif()
      add_test("${prefix}${suite}" "${executable}" "--gtest_filter=${suite}.*")
      set_tests_properties("${prefix}${suite}" PROPERTIES LABELS "${label}" TIMEOUT "${timeout}")
    endif()
  endforeach()
endfunction()
