# Parsing JUCE's headers is most of the cost of compiling one of our files, so both the program's
# sources and the test files are compiled in groups (a unity build). The files of one folder
# whose names start in the same part of the alphabet form one group. A file's group depends on
# its own path alone, so adding a file never moves the others to new groups.

# Sets <out> to the group name of <relative> (a path below the tree named by <prefix>).
function(harmolux_unity_group_name prefix relative out)
    get_filename_component(folder "${relative}" DIRECTORY)
    get_filename_component(name "${relative}" NAME)
    string(SUBSTRING "${name}" 0 1 initial)
    string(TOLOWER "${initial}" initial)
    if(initial STRLESS "f")
        set(part a_e)
    elseif(initial STRLESS "m")
        set(part f_l)
    elseif(initial STRLESS "s")
        set(part m_r)
    else()
        set(part s_z)
    endif()
    string(MAKE_C_IDENTIFIER "${prefix}_${folder}_${part}" group)
    set(${out} "${group}" PARENT_SCOPE)
endfunction()

# True when <source> may join a group: a .cpp that is not in <unbatched> and does not include
# X11's headers (whose macros, None and Status, break the files after them).
function(harmolux_unity_candidate source relative unbatched out)
    set(${out} FALSE PARENT_SCOPE)
    if(NOT relative MATCHES "\\.cpp$" OR relative IN_LIST unbatched)
        return()
    endif()
    file(STRINGS "${source}" x11_includes REGEX "#include [<\"]X11/")
    if(x11_includes)
        return()
    endif()
    set(${out} TRUE PARENT_SCOPE)
endfunction()
