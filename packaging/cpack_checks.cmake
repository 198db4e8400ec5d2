# Read by cpack before it packages.
if(CPACK_TIDEWELL_DEMO_SETTINGS)
    message(WARNING "packaging the demo's settings: the program reads the demo's documents "
                    "from the source tree or carries the test keys. Never ship this package.")
endif()
