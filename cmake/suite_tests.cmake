# Lists the test suites of a gtest program into a file ctest reads: run after
# the program is linked, with EXE (the program) and OUT (the list's file).
#
# Most tests of a unit-test program take a few milliseconds, while starting a
# sanitized program of 100 MB takes a third of a CPU-second: one ctest test per
# suite, each running its suite in one process, spends the start once per
# suite instead of once per test.
execute_process(COMMAND "${EXE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  # A suite's line starts at the first column: "Suite." or "Prefix/Suite.  # TypeParam = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}.new" "set(VANDREL_SUITES [==[${suites}]==])\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
