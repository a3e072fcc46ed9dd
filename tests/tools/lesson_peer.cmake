# The second player of the lesson tests: a program of its own (so it has its own partner track)
# that joins a lesson through the test relay, plays a timed script of held notes and pedal, and
# prints every change of its partner track.
add_executable(harmolux_lesson_peer "${CMAKE_CURRENT_LIST_DIR}/lesson_peer.cpp")
harmolux_use_shared_code(harmolux_lesson_peer)
set_target_properties(harmolux_lesson_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
add_dependencies(harmolux_tests harmolux_lesson_peer)
