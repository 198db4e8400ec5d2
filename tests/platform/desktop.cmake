# The Linux desktop layer: user folders, desktop entries, program start and the
# launcher progress on a private session bus.
add_executable(tidewell_marker_program ${CMAKE_CURRENT_LIST_DIR}/marker_program.cpp)

tidewell_add_test(platform_desktop_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_bus.cpp
            ${CMAKE_CURRENT_LIST_DIR}/launcher_entry_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/desktop_entry_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/user_folders_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/process_start_test.cpp
    LIBS tidewell_platform PkgConfig::GIO)
add_dependencies(platform_desktop_test tidewell_marker_program)
target_compile_definitions(platform_desktop_test PRIVATE
    TIDEWELL_MARKER_PROGRAM="$<TARGET_FILE:tidewell_marker_program>")
