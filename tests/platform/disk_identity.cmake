tidewell_add_test(disk_identity_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_identity_test.cpp
                  LIBS tidewell_platform)
