# The program as players get it on Windows: scripts/package --windows builds
# the target windows_package, a stripped copy of the program named after it
# in the build folder, signed when a certificate is set.
set(TIDEWELL_SIGN_CERT "" CACHE FILEPATH
    "Authenticode certificate chain (PEM) that signs the packaged .exe; empty: unsigned")
set(TIDEWELL_SIGN_KEY "" CACHE FILEPATH "The certificate's private key (PEM, unencrypted)")
set(TIDEWELL_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 time-stamp server for the signature (e.g. http://timestamp.digicert.com); empty: none")

if(TIDEWELL_SIGN_CERT OR TIDEWELL_SIGN_KEY)
    if(NOT EXISTS "${TIDEWELL_SIGN_CERT}" OR NOT EXISTS "${TIDEWELL_SIGN_KEY}")
        message(FATAL_ERROR "TIDEWELL_SIGN_CERT and TIDEWELL_SIGN_KEY must both name PEM files")
    endif()
    find_program(TIDEWELL_OSSLSIGNCODE osslsigncode REQUIRED)
else()
    tidewell_placeholder_warning("no TIDEWELL_SIGN_CERT: the packaged ${TIDEWELL_PROGRAM_NAME}.exe "
                                 "is unsigned, and Windows warns players of an unknown publisher")
endif()

add_custom_target(windows_package
    COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:tidewell>
            -DOUTPUT=${CMAKE_BINARY_DIR}/${TIDEWELL_PROGRAM_NAME}.exe -DSTRIP=${CMAKE_STRIP}
            -DOSSLSIGNCODE=${TIDEWELL_OSSLSIGNCODE} -DCERT=${TIDEWELL_SIGN_CERT}
            -DKEY=${TIDEWELL_SIGN_KEY} -DTIMESTAMP_URL=${TIDEWELL_SIGN_TIMESTAMP_URL}
            "-DDESCRIPTION=${TIDEWELL_DISPLAY_NAME}" -P ${CMAKE_CURRENT_SOURCE_DIR}/sign_windows.cmake
    DEPENDS tidewell
    VERBATIM)
