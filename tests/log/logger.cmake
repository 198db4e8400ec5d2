tidewell_add_test(logger_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/logger_test.cpp LIBS tidewell_log
                  LABELS threads)
