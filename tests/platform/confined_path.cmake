tidewell_add_test(confined_path_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/confined_path_test.cpp
                  LIBS tidewell_platform)
