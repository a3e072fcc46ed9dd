# The three electric pianos, rendered once per build folder from Debian's General MIDI sound font
# by a small tool, then placed beside the standalone program and the plug-in binary. Nothing of
# this is committed; without fluidsynth or the sound font the build says so and leaves them out.
# The sanitizer and fuzzing trees run no test that plays them.
if(HARMOLUX_ASAN OR HARMOLUX_FUZZ)
    return()
endif()

find_program(HARMOLUX_FLUIDSYNTH fluidsynth)
set(HARMOLUX_GM_FONT "/usr/share/sounds/sf2/FluidR3_GM.sf2" CACHE FILEPATH "The General MIDI sound font the electric pianos are rendered from")
set(HARMOLUX_RENDERED_INSTRUMENTS "${PROJECT_BINARY_DIR}/instruments-rendered/Instruments")

if(NOT HARMOLUX_FLUIDSYNTH OR NOT EXISTS "${HARMOLUX_GM_FONT}")
    message(WARNING "fluidsynth or ${HARMOLUX_GM_FONT} is missing (scripts/setup.sh installs both): "
                    "the electric pianos are left out and only the built-in synthesiser plays.")
    return()
endif()

add_executable(harmolux_render_epianos "${CMAKE_CURRENT_LIST_DIR}/RenderElectricPianos.cpp")
harmolux_use_shared_code(harmolux_render_epianos)

set(render_stamp "${PROJECT_BINARY_DIR}/instruments-rendered/rendered.stamp")
add_custom_command(OUTPUT "${render_stamp}"
    COMMAND $<TARGET_FILE:harmolux_render_epianos> "${HARMOLUX_FLUIDSYNTH}" "${HARMOLUX_GM_FONT}"
            "${HARMOLUX_RENDERED_INSTRUMENTS}" "${PROJECT_BINARY_DIR}/instruments-rendered/work"
    COMMAND ${CMAKE_COMMAND} -E remove_directory "${PROJECT_BINARY_DIR}/instruments-rendered/work"
    COMMAND ${CMAKE_COMMAND} -E touch "${render_stamp}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/RenderElectricPianos.cpp"
    COMMENT "Rendering the electric pianos from FluidR3_GM.sf2 (once per build folder)"
    VERBATIM)
add_custom_target(harmolux_instruments DEPENDS "${render_stamp}")

# Placed beside each deliverable after it is linked (hard links where the file system allows);
# only what is missing or changed is linked or copied.
add_dependencies(Harmolux_Standalone harmolux_instruments)
add_dependencies(Harmolux_VST3 harmolux_instruments)
foreach(deliverable IN ITEMS Harmolux_Standalone Harmolux_VST3)
    add_custom_command(TARGET ${deliverable} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DFROM=${HARMOLUX_RENDERED_INSTRUMENTS}
                -DTO=$<TARGET_FILE_DIR:${deliverable}>/Instruments
                -P "${CMAKE_CURRENT_LIST_DIR}/PlaceInstruments.cmake"
        VERBATIM)
endforeach()
if(TARGET harmolux_tests)
    add_dependencies(harmolux_tests harmolux_instruments)
    target_compile_definitions(harmolux_tests PRIVATE
        HARMOLUX_RENDERED_INSTRUMENTS="${HARMOLUX_RENDERED_INSTRUMENTS}")
endif()
if(TARGET harmolux_bench)
    add_dependencies(harmolux_bench harmolux_instruments)
    target_compile_definitions(harmolux_bench PRIVATE
        HARMOLUX_RENDERED_INSTRUMENTS="${HARMOLUX_RENDERED_INSTRUMENTS}")
endif()
