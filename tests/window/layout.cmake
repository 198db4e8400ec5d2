# The layout builder, its formatters, the launcher progress and the resume
# shortcut, with real controls under the X server the test command starts.
tidewell_add_test(window_formatters_test GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.cpp ${CMAKE_CURRENT_LIST_DIR}/formatters_test.cpp
    LIBS tidewell_window)

tidewell_add_test(window_layout_test GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.cpp ${CMAKE_CURRENT_LIST_DIR}/layout_fixture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/webview_test.cpp
    LIBS tidewell_window)

tidewell_add_test(window_desktop_test GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.cpp ${CMAKE_SOURCE_DIR}/tests/platform/session_bus.cpp
            ${CMAKE_CURRENT_LIST_DIR}/taskbar_gage_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/shortcut_test.cpp
    LIBS tidewell_window PkgConfig::GIO)
