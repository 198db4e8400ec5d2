# The download window's controller: its state table driven by real workers
# against a local server, with every message box answered.
tidewell_add_test(window_controller_test GUI
    SOURCES controller_fixture.cpp controller_folder_test.cpp controller_run_test.cpp
            controller_finish_test.cpp controller_status_test.cpp
    LIBS tidewell_window tidewell_config
    LABELS threads)
target_include_directories(window_controller_test PRIVATE ${CMAKE_SOURCE_DIR}/tests)
