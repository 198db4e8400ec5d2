# Read by ctest after the discovered tests: those that use the X server's one
# pointer, its stacking order or its root window properties run alone.
foreach(list controls_screen_test_TESTS controls_wm_test_TESTS)
    if(${list})
        set_tests_properties(${${list}} PROPERTIES RUN_SERIAL TRUE)
    endif()
endforeach()
