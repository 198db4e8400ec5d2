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
