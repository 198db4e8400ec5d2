# Folders and file names outside ASCII, from the download to the extraction.
tidewell_add_test(wide_paths_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wide_paths_test.cpp
                  LIBS tidewell_download tidewell_config tidewell_worker_fixtures LABELS threads)
