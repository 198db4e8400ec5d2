# Worker thread control, the download worker and archive extraction.
add_library(tidewell_worker_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/worker_fixtures.cpp)
target_link_libraries(tidewell_worker_fixtures PUBLIC tidewell_test_support tidewell_common
                      wx::base PkgConfig::MINIZIP ZLIB::ZLIB Threads::Threads)

tidewell_add_test(status_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/status_test.cpp
                  LIBS tidewell_download)
tidewell_add_test(threader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/threader_test.cpp
                  LIBS tidewell_download tidewell_worker_fixtures LABELS threads)
tidewell_add_test(download_thread_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_thread_test.cpp
                  LIBS tidewell_download tidewell_worker_fixtures LABELS threads)
tidewell_add_test(uncompress_thread_test
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/uncompress_thread_test.cpp
                  LIBS tidewell_download tidewell_worker_fixtures LABELS threads)
tidewell_add_test(connectivity_probe_test
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/connectivity_probe_test.cpp
                  LIBS tidewell_download)
# The join, also killed in a child process of its own.
add_executable(tidewell_join_child ${CMAKE_CURRENT_LIST_DIR}/join_child.cpp)
target_link_libraries(tidewell_join_child PRIVATE tidewell_download wx::base)
tidewell_add_test(archive_join_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/archive_join_test.cpp
                  LIBS tidewell_download tidewell_worker_fixtures LABELS threads)
add_dependencies(archive_join_test tidewell_join_child)
target_compile_definitions(archive_join_test PRIVATE
    TIDEWELL_JOIN_CHILD="$<TARGET_FILE:tidewell_join_child>")
tidewell_add_test(zip_extract_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_extract_test.cpp
                  LIBS tidewell_download tidewell_worker_fixtures LABELS threads)
# Runs an extraction in its own process, for the tests that run it as another user.
add_executable(tidewell_extract_helper ${CMAKE_CURRENT_LIST_DIR}/extract_helper.cpp)
target_link_libraries(tidewell_extract_helper PRIVATE tidewell_download tidewell_log wx::base)
add_dependencies(zip_extract_test tidewell_extract_helper)
target_compile_definitions(zip_extract_test PRIVATE
                           TIDEWELL_EXTRACT_HELPER="$<TARGET_FILE:tidewell_extract_helper>")
# The worker on delayed and lossy links, in network namespaces the test makes
# (root only; skipped elsewhere).
if(NOT WIN32)
    add_executable(tidewell_segment_child ${CMAKE_CURRENT_LIST_DIR}/segment_child.cpp)
    target_link_libraries(tidewell_segment_child PRIVATE tidewell_config tidewell_download
                          wx::base)
    add_test(NAME network_link
             COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/network_link_test.py
                     $<TARGET_FILE:tidewell_segment_child>
                     ${CMAKE_SOURCE_DIR}/tests/support/netlink.sh)
    set_tests_properties(network_link PROPERTIES TIMEOUT 400 SKIP_RETURN_CODE 77)
endif()
