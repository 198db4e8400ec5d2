tidewell_add_test(named_lock_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/named_lock_test.cpp
                  LIBS tidewell_platform)
