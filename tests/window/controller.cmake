# The download window's controller: its state table driven by real workers
# against a local server, with every message box answered.
tidewell_add_test(window_controller_test GUI
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/lsan_suppressions.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_tsan_suppressions.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_fixture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_folder_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_run_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_finish_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_status_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_screenshot_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/controller_report_test.cpp
    LIBS tidewell_window tidewell_config tidewell_report_service
    LABELS threads
    SERIAL FinishTest.AltF4DoesNothing)
target_include_directories(window_controller_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
