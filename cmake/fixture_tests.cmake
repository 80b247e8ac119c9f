# Run by ctest before the tests (a TEST_INCLUDE_FILES script): asks a GoogleTest program for its cases and
# adds one ctest test per fixture, which runs the fixture's cases in one process. A fixture named in
# FIXTURE_ISOLATED gets one test per case instead. Each test costs its number of cases, so that the
# longest fixtures start first. The fixtures in FIXTURE_CLIPBOARD hold one lock, so that no two of them
# use the display's clipboard at once.
#
# In: FIXTURE_EXE, FIXTURE_LABEL, FIXTURE_ISOLATED and FIXTURE_CLIPBOARD (lists), FIXTURE_LIST_FILE (the
# cache of the listing).
if(NOT EXISTS "${FIXTURE_EXE}")
  add_test(${FIXTURE_LABEL}_NOT_BUILT ${FIXTURE_LABEL}_NOT_BUILT)
  return()
endif()

if(NOT EXISTS "${FIXTURE_LIST_FILE}" OR NOT "${FIXTURE_LIST_FILE}" IS_NEWER_THAN "${FIXTURE_EXE}")
  execute_process(COMMAND "${FIXTURE_EXE}" --gtest_list_tests
    OUTPUT_VARIABLE _listing RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    add_test(${FIXTURE_LABEL}_NOT_LISTED "${FIXTURE_EXE}" --gtest_list_tests)
    return()
  endif()
  file(WRITE "${FIXTURE_LIST_FILE}" "${_listing}")
endif()
file(STRINGS "${FIXTURE_LIST_FILE}" _lines)

set(_fixtures)
set(_fixture "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #]+)\\.( |$)")
    set(_fixture "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${_fixture}" _key)
    set(_cases_${_key})
    list(APPEND _fixtures "${_fixture}")
  elseif(_line MATCHES "^  ([^ ]+)" AND _fixture)
    list(APPEND _cases_${_key} "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(_fixture IN LISTS _fixtures)
  string(MAKE_C_IDENTIFIER "${_fixture}" _key)
  set(_cases ${_cases_${_key}})
  list(FILTER _cases EXCLUDE REGEX "^DISABLED_")
  if(_fixture MATCHES "(^|/)DISABLED_" OR NOT _cases)
    continue()
  endif()
  list(LENGTH _cases _count)
  # The tap sweeps and the live-settings check have a label of their own: they start the whole program,
# place by place.
  set(_label "${FIXTURE_LABEL}")
  if(_fixture MATCHES "(TapSweep|AdminSweep|LiveSettings)$")
    set(_label sweep)
  endif()
  list(FIND FIXTURE_ISOLATED "${_fixture}" _isolated)
  if(_isolated GREATER -1)
    foreach(_case IN LISTS _cases)
      add_test("${_fixture}.${_case}" "${FIXTURE_EXE}" "--gtest_filter=${_fixture}.${_case}")
      set_tests_properties("${_fixture}.${_case}" PROPERTIES LABELS "${_label}" COST 1)
    endforeach()
  else()
    add_test("${_fixture}" "${FIXTURE_EXE}" "--gtest_filter=${_fixture}.*")
    set_tests_properties("${_fixture}" PROPERTIES LABELS "${_label}" COST ${_count})
    list(FIND FIXTURE_CLIPBOARD "${_fixture}" _clipboard)
    if(_clipboard GREATER -1)
      set_tests_properties("${_fixture}" PROPERTIES RESOURCE_LOCK display_clipboard)
    endif()
  endif()
endforeach()
