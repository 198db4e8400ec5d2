# Entry names that Windows reads as drives, devices, streams or trimmed names.
tidewell_add_test(windows_names_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_names_test.cpp
                  LIBS tidewell_download tidewell_worker_fixtures)
