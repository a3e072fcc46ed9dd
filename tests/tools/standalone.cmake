# The standalone program, run for real under the test display with an empty HOME.
find_package(X11 REQUIRED)
add_executable(harmolux_close_window "${CMAKE_CURRENT_LIST_DIR}/close_window.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/../support/ProcessWindowTree.cpp")
target_link_libraries(harmolux_close_window PRIVATE X11::X11)
target_include_directories(harmolux_close_window PRIVATE "${CMAKE_CURRENT_LIST_DIR}/..")
add_dependencies(harmolux_tests harmolux_close_window)

add_test(NAME Standalone.OpensLogsAndClosesInOrder
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone_smoke.sh"
        $<TARGET_FILE:Harmolux_Standalone> $<TARGET_FILE:harmolux_close_window> "${PROJECT_BINARY_DIR}/test-output")
set_tests_properties(Standalone.OpensLogsAndClosesInOrder PROPERTIES TIMEOUT 300)

add_test(NAME Standalone.ExitsWhenClosedWhileStarting
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone_early_close.sh"
        $<TARGET_FILE:Harmolux_Standalone> $<TARGET_FILE:harmolux_close_window>)
set_tests_properties(Standalone.ExitsWhenClosedWhileStarting PROPERTIES TIMEOUT 600)

add_test(NAME Standalone.WithoutADisplaySaysSoAndExits
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone_no_display.sh" $<TARGET_FILE:Harmolux_Standalone>)
set_tests_properties(Standalone.WithoutADisplaySaysSoAndExits PROPERTIES TIMEOUT 120)

# Quits 0.1, 0.2 and 0.6 s into a stall of a private PulseAudio daemon and of a private dummy
# jackd, with the audio input off and on: each within 2 s, its state saved. Alone, as it stops
# servers and measures how long the program takes to end.
add_test(NAME Standalone.QuitsWithinTwoSecondsDuringAServerStall
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone_stall_quit.sh"
        $<TARGET_FILE:Harmolux_Standalone> $<TARGET_FILE:harmolux_close_window>)
set_tests_properties(Standalone.QuitsWithinTwoSecondsDuringAServerStall PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
