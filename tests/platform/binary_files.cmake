tidewell_add_test(binary_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/binary_files_test.cpp)
