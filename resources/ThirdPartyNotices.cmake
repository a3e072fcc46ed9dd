# The third-party notices go beside each deliverable, where the About page looks for them: beside
# the standalone program, and in the plug-in bundle's Contents/Resources (the plug-in finds its
# own binary in Contents/x86_64-linux and looks one folder up). The link depends on the file, so
# an edited notices file relinks and is copied again.
set(HARMOLUX_NOTICES_FILE "${CMAKE_CURRENT_LIST_DIR}/THIRD-PARTY-NOTICES.txt")
if(NOT EXISTS "${HARMOLUX_NOTICES_FILE}")
    return()
endif()

foreach(deliverable IN ITEMS Harmolux_Standalone Harmolux_VST3)
    if(NOT TARGET ${deliverable})
        continue()
    endif()
    if(deliverable STREQUAL "Harmolux_VST3")
        set(notices_folder "$<TARGET_FILE_DIR:${deliverable}>/../Resources")
    else()
        set(notices_folder "$<TARGET_FILE_DIR:${deliverable}>")
    endif()
    set_property(TARGET ${deliverable} APPEND PROPERTY LINK_DEPENDS "${HARMOLUX_NOTICES_FILE}")
    add_custom_command(TARGET ${deliverable} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${notices_folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_if_different "${HARMOLUX_NOTICES_FILE}" "${notices_folder}/"
        VERBATIM)
endforeach()
