tidewell_add_test(data_folder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/data_folder_test.cpp
                  LIBS tidewell_platform)
