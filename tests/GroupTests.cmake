# Registers the test program's tests with ctest when ctest starts (included through the
# directory's TEST_INCLUDE_FILES, so tests added since the last configure are picked up).
#
# Starting JUCE costs far more than most tests take, so each gtest suite runs in one process:
# the ctest test is named after the suite and runs all of its tests. Every process still gets
# its own empty HOME (support/TestMain.cpp) and the shared test display.
#
# A test that needs a process of its own (an empty HOME for itself alone, process-wide state
# that cannot be reset, a first window of the process) says so in its name: a suite name or a
# test name that ends in "Isolated" runs one test per process, under the ctest name
# "Suite.Test", as every test did before grouping.
#
# Inputs: HARMOLUX_TEST_EXE (the test program), HARMOLUX_TEST_WORKDIR.

if(NOT EXISTS "${HARMOLUX_TEST_EXE}")
    add_test(harmolux_tests_NOT_BUILT "${HARMOLUX_TEST_EXE}")
    return()
endif()

execute_process(COMMAND "${HARMOLUX_TEST_EXE}" --gtest_list_tests
    WORKING_DIRECTORY "${HARMOLUX_TEST_WORKDIR}"
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE listing_result
    TIMEOUT 120)
if(NOT listing_result EQUAL 0)
    add_test(harmolux_tests_LISTING_FAILED "${HARMOLUX_TEST_EXE}" --gtest_list_tests)
    return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(suite "")
set(suites "")
foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        list(APPEND suites "${suite}")
        set(tests_of_${suite} "")
    elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)")
        list(APPEND tests_of_${suite} "${CMAKE_MATCH_1}")
    endif()
endforeach()

foreach(suite IN LISTS suites)
    # The ctest name of a grouped suite drops a value-parameterised prefix ("Prefix/Suite").
    set(isolated "")
    set(grouped "")
    foreach(test IN LISTS tests_of_${suite})
        string(REGEX REPLACE "/[0-9]+$" "" bare_test "${test}")
        string(REGEX REPLACE "/[0-9]+$" "" bare_suite "${suite}")
        if(bare_suite MATCHES "Isolated$" OR bare_test MATCHES "Isolated$")
            list(APPEND isolated "${test}")
        else()
            list(APPEND grouped "${test}")
        endif()
    endforeach()

    foreach(test IN LISTS isolated)
        add_test("${suite}.${test}" "${HARMOLUX_TEST_EXE}" "--gtest_filter=${suite}.${test}")
        set_tests_properties("${suite}.${test}" PROPERTIES
            WORKING_DIRECTORY "${HARMOLUX_TEST_WORKDIR}" TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        # A colour call-out closes when its window loses the focus, which another test's window
        # on the shared display can take, and the options window walk copies to the clipboard,
        # which belongs to the whole display: these run alone. So do the killed takes, which
        # encode through the real ffmpeg in real time beside busy loops of their own.
        if(suite STREQUAL "OptionsLookPickerIsolated" OR suite STREQUAL "OptionsWindowWalkIsolated"
           OR suite STREQUAL "KilledTake")
            set_tests_properties("${suite}.${test}" PROPERTIES RUN_SERIAL TRUE)
        endif()
    endforeach()

    if(grouped)
        if(isolated)
            # The rest of the suite, without the tests that run on their own.
            list(TRANSFORM isolated PREPEND "${suite}.")
            list(JOIN isolated ":" excluded)
            set(filter "${suite}.*:-${excluded}")
        else()
            set(filter "${suite}.*")
        endif()
        add_test("${suite}" "${HARMOLUX_TEST_EXE}" "--gtest_filter=${filter}")
        set_tests_properties("${suite}" PROPERTIES WORKING_DIRECTORY "${HARMOLUX_TEST_WORKDIR}" TIMEOUT 900)
        # Takes through the real ffmpeg encode in real time: on a two-core machine, sharing the
        # cores with other tests makes their streams miss their time-outs, so they run alone.
        # Real clicks through the X server land on whatever window is on top at that point of
        # the screen, and the clipboard belongs to the whole display: with other tests' windows
        # and copies on the shared display, these run alone too. The options walk moves the
        # pointer (buttons ask the server where it is), and the pop-up test, the main menu's
        # screenshots and the editor window's screen comparison read the screen (a menu opens only
        # in the program that has the focus; another test's window would cover part of the editor).
        # A file drag out of the program holds the pointer and drops on whatever window lies under it.
        if(suite STREQUAL "RealVideoTakes" OR suite STREQUAL "RecordOverlayTest" OR suite STREQUAL "Clipboard"
           OR suite STREQUAL "OptionsControlWalk" OR suite STREQUAL "OptionsPopupOnScreen" OR suite STREQUAL "MainMenu"
           OR suite STREQUAL "FileDragOutOnScreen" OR suite STREQUAL "WindowScreenPixels")
            set_tests_properties("${suite}" PROPERTIES RUN_SERIAL TRUE)
        endif()
    endif()
endforeach()
