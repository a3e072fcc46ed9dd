# The standalone program's particle developer switches, screenshotted under the test display.
if(TARGET harmolux_close_window)
    add_test(NAME Standalone.ParticleSwitchesShowOnScreen
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone_particles.sh"
            $<TARGET_FILE:Harmolux_Standalone> $<TARGET_FILE:harmolux_close_window> "${PROJECT_BINARY_DIR}/test-output")
    set_tests_properties(Standalone.ParticleSwitchesShowOnScreen PROPERTIES TIMEOUT 480)
endif()
