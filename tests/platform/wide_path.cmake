# The wide and long forms of the engine's UTF-8 paths (Windows only).
tidewell_add_test(wide_path_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/wide_path_test.cpp
                  LIBS tidewell_platform)
