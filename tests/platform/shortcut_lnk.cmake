# The resume shortcut as a Windows shell link on the desktop of Wine's prefix.
tidewell_add_test(shortcut_lnk_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcut_lnk_test.cpp
                  LIBS tidewell_window ole32 uuid)
