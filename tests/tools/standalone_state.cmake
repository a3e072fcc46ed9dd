# The standalone program keeps its processor state across a restart in JUCE's ".settings" file.
add_executable(harmolux_state_tool "${CMAKE_CURRENT_LIST_DIR}/state_tool.cpp")
harmolux_use_shared_code(harmolux_state_tool)
add_dependencies(harmolux_tests harmolux_state_tool)

add_test(NAME Standalone.KeepsItsStateAcrossARestart
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone_state.sh"
        $<TARGET_FILE:Harmolux_Standalone> $<TARGET_FILE:harmolux_close_window> $<TARGET_FILE:harmolux_state_tool>)
set_tests_properties(Standalone.KeepsItsStateAcrossARestart PROPERTIES TIMEOUT 480)
