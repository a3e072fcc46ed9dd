# A reader of the live output's shared-memory senders, for the live output tests: it opens a
# sender by name as another program would, checks the object's mode and owner, waits for a whole
# new frame, saves it as PNG and prints the header (and pixels asked for).
add_executable(harmolux_shm_reader "${CMAKE_CURRENT_LIST_DIR}/shm_reader.cpp")
harmolux_use_shared_code(harmolux_shm_reader)
set_target_properties(harmolux_shm_reader PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
add_dependencies(harmolux_tests harmolux_shm_reader)
