# The loopback server runs on its own threads, so these also run under ThreadSanitizer.
tidewell_add_test(curler_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/curler_test.cpp ${CMAKE_CURRENT_LIST_DIR}/test_server_test.cpp
    LIBS tidewell_download
    LABELS threads)
tidewell_add_test(segmented_transfer_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/segmented_transfer_test.cpp
    LIBS tidewell_download
    LABELS threads)
tidewell_add_test(prefix_digest_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefix_digest_test.cpp
    LIBS tidewell_download)
tidewell_add_test(bandwidth_limit_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bandwidth_limit_test.cpp
    LIBS tidewell_download)
