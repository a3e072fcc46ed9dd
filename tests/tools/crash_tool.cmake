# A program that opens the log as the processor does and then crashes on purpose, for the crash
# handler tests. Its crashing functions are exported so the handler can name them. Not built for
# the AddressSanitizer pass, which owns the fatal signals.
if(NOT HARMOLUX_ASAN)
    add_executable(harmolux_crash_tool "${CMAKE_CURRENT_LIST_DIR}/crash_tool.cpp")
    harmolux_use_shared_code(harmolux_crash_tool)
    set_target_properties(harmolux_crash_tool PROPERTIES
        ENABLE_EXPORTS TRUE
        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
    add_dependencies(harmolux_tests harmolux_crash_tool)

    add_test(NAME Standalone.RecordsACrashAndTheNextStartClearsIt
        COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/standalone_crash.sh"
            $<TARGET_FILE:Harmolux_Standalone> $<TARGET_FILE:harmolux_close_window>)
    set_tests_properties(Standalone.RecordsACrashAndTheNextStartClearsIt PROPERTIES TIMEOUT 480)
endif()
