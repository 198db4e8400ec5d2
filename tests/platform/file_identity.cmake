tidewell_add_test(file_identity_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_identity_test.cpp
                  LIBS tidewell_platform)
