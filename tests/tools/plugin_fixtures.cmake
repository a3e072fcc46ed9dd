# Plug-in fixtures for the scanning and hosting tests, laid out as VST3 bundles under
# test-fixtures/vst3 (tests copy them into their temporary HOME's .vst3).
#
# "Harmolux Test Synth" is a real JUCE instrument. It is not a second juce_add_plugin target,
# which would compile every JUCE module again: it compiles only JUCE's VST3 entry file (with its
# own plug-in names) and its processor, and links the shared code library that is already built.
set(harmolux_fixture_vst3 "${PROJECT_BINARY_DIR}/test-fixtures/vst3")

add_library(harmolux_test_synth MODULE
    "${CMAKE_CURRENT_LIST_DIR}/plugin_fixtures/TestSynthProcessor.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/plugin_fixtures/TestSynthEntry.cpp")
harmolux_use_shared_code(harmolux_test_synth)
target_link_options(harmolux_test_synth PRIVATE "-Wl,--no-undefined")
set_target_properties(harmolux_test_synth PROPERTIES
    PREFIX ""
    OUTPUT_NAME "Harmolux Test Synth"
    LIBRARY_OUTPUT_DIRECTORY "${harmolux_fixture_vst3}/Harmolux Test Synth.vst3/Contents/x86_64-linux"
    POSITION_INDEPENDENT_CODE TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
add_dependencies(harmolux_tests harmolux_test_synth)

# Two tiny modules that claim to be instruments and crash or hang when they are loaded.
foreach(kind IN ITEMS Crash Hang)
    set(bundle "${harmolux_fixture_vst3}/${kind} Fixture.vst3")
    add_library(harmolux_fixture_${kind} MODULE "${CMAKE_CURRENT_LIST_DIR}/plugin_fixtures/BrokenModule.c")
    if(kind STREQUAL "Hang")
        target_compile_definitions(harmolux_fixture_${kind} PRIVATE BROKEN_MODULE_HANGS=1)
    endif()
    set_target_properties(harmolux_fixture_${kind} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${kind} Fixture"
        LIBRARY_OUTPUT_DIRECTORY "${bundle}/Contents/x86_64-linux"
        C_VISIBILITY_PRESET hidden)
    file(MAKE_DIRECTORY "${bundle}/Contents/Resources")
    file(WRITE "${bundle}/Contents/Resources/moduleinfo.json"
        "{\n  \"Name\": \"${kind} Fixture\",\n  \"Classes\": [ { \"Category\": \"Audio Module Class\", \"Sub Categories\": [ \"Instrument\" ] } ]\n}\n")
    add_dependencies(harmolux_tests harmolux_fixture_${kind})
endforeach()

add_dependencies(harmolux_tests HarmoluxPluginScanner)
