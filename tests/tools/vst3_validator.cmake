# The VST3 validation host (harmolux_vst3_validator): loads the built Harmolux.vst3 through JUCE's
# VST3 hosting and runs a strict validator's checks on it. ctest runs it as Vst3Validation, and
# scripts/validate-vst3.sh runs it by hand.
find_path(HARMOLUX_VST3_SDK_DIR pluginterfaces/vst/ivstaudioprocessor.h
    PATHS "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK"
          /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
    NO_DEFAULT_PATH)

file(GLOB harmolux_validator_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/vst3_validator/*.cpp")
add_executable(harmolux_vst3_validator ${harmolux_validator_sources} "${PROJECT_SOURCE_DIR}/tests/support/HeapHooks.cpp"
    "${PROJECT_SOURCE_DIR}/tests/support/SharedTestDisplay.cpp")
harmolux_use_shared_code(harmolux_vst3_validator)
# Its files each parse JUCE's hosting headers and the VST3 SDK's: compiled as one group, the
# validator costs one such parse instead of one a file (in both the main and the sanitizer tree).
set_target_properties(harmolux_vst3_validator PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
set_source_files_properties("${PROJECT_SOURCE_DIR}/tests/support/HeapHooks.cpp"
    "${PROJECT_SOURCE_DIR}/tests/support/SharedTestDisplay.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/vst3_validator/FocusChurn.cpp"
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_include_directories(harmolux_vst3_validator SYSTEM PRIVATE "${HARMOLUX_VST3_SDK_DIR}")
if(HARMOLUX_ASAN)
    target_compile_options(harmolux_vst3_validator PRIVATE ${HARMOLUX_ASAN_FLAGS})
else()
    # The heap and lock counter replaces these; a plug-in loaded later must find them here.
    foreach(symbol IN ITEMS malloc calloc realloc free memalign aligned_alloc posix_memalign pthread_mutex_lock)
        target_link_options(harmolux_vst3_validator PRIVATE "-Wl,--export-dynamic-symbol=${symbol}")
    endforeach()
endif()

# The bundle under test: the normal build's Harmolux.vst3, or in the AddressSanitizer tree a
# bundle of its own (harmolux_vst3_asan, see below).
if(NOT HARMOLUX_ASAN)
    set(harmolux_validated_bundle "$<TARGET_FILE_DIR:Harmolux_VST3>/../..")
    add_dependencies(harmolux_vst3_validator Harmolux_VST3)
else()
    # JUCE's own VST3 target runs an uninstrumented helper on the bundle after linking, which an
    # instrumented bundle cannot be loaded into; this one is JUCE's VST3 entry file linked to the
    # shared code (our sources instrumented) and laid out as a bundle by hand.
    set(harmolux_asan_bundle "${PROJECT_BINARY_DIR}/asan-vst3/Harmolux.vst3")
    add_library(harmolux_vst3_asan MODULE EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/vst3_validator/entry/Vst3Entry.cpp")
    harmolux_use_shared_code(harmolux_vst3_asan)
    target_link_options(harmolux_vst3_asan PRIVATE "-Wl,--no-undefined")
    set_target_properties(harmolux_vst3_asan PROPERTIES
        PREFIX ""
        OUTPUT_NAME "Harmolux"
        LIBRARY_OUTPUT_DIRECTORY "${harmolux_asan_bundle}/Contents/x86_64-linux"
        POSITION_INDEPENDENT_CODE TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN TRUE)
    add_dependencies(harmolux_vst3_validator harmolux_vst3_asan)
    set(harmolux_validated_bundle "${harmolux_asan_bundle}")
endif()

# The plug-in side may take, per block: the wrapper's callback lock (every block); with notes,
# also the keyboard state's lock and the synthesiser's (which JUCE takes again for each note it
# starts or stops). Heap calls: none.
add_test(NAME Vst3Validation
    COMMAND harmolux_vst3_validator "${harmolux_validated_bundle}" --fresh-home
            --plugin-locks-idle 1 --plugin-locks-with-notes 5)
set_tests_properties(Vst3Validation PROPERTIES TIMEOUT 900 LABELS vst3)
