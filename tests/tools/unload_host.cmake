# A host that loads the built Harmolux.vst3 (and the test synthesiser), lets their threads run
# and unloads both modules, round after round; it must end with both still mapped and exit 0.
# The sanitizer tree builds no plug-in, so it has no host either.
if(NOT HARMOLUX_ASAN)
    add_executable(harmolux_unload_host "${CMAKE_CURRENT_LIST_DIR}/unload_host.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/../support/SharedTestDisplay.cpp")
    harmolux_use_shared_code(harmolux_unload_host)
    add_dependencies(harmolux_tests harmolux_unload_host)

    add_test(NAME Vst3Unload.ModulesStayMappedAndTheHostExitsCleanly
        COMMAND $<TARGET_FILE:harmolux_unload_host>
            "$<TARGET_FILE_DIR:Harmolux_VST3>/../.." "${harmolux_fixture_vst3}/Harmolux Test Synth.vst3" 3)
    set_tests_properties(Vst3Unload.ModulesStayMappedAndTheHostExitsCleanly PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
    # The same host unloads the synthesiser when it queued no job: the check above can fail.
    add_test(NAME Vst3Unload.AModuleThatDidNotPinItselfIsUnmapped
        COMMAND $<TARGET_FILE:harmolux_unload_host>
            "$<TARGET_FILE_DIR:Harmolux_VST3>/../.." "${harmolux_fixture_vst3}/Harmolux Test Synth.vst3" control)
    set_tests_properties(Vst3Unload.AModuleThatDidNotPinItselfIsUnmapped PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
