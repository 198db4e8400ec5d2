# What a publisher sets to brand a downloader. The defaults are the built-in demo
# and the test key material; they are compiled in through a generated header.
set(TIDEWELL_GAME_CONFIG_URL "${CMAKE_SOURCE_DIR}/demo/game.xml"
    CACHE STRING "Game configuration location: a local path or an http(s) URL")
set(TIDEWELL_LANGUAGE_URL "${CMAKE_SOURCE_DIR}/demo/language.xml"
    CACHE STRING "Interface-language document location: a local path or an http(s) URL")
# The test key pair, whose private half is tests/data/report/report-test-key.pem.
set(_test_public_key
    "BgIAAACkAABSU0ExAAQAAAEAAQDNp3sOf36i2jh3daw9pmNTJfLqSI++7izM3nBgU9pk6OReWiyasfBZqZ43si0lXA1y8I0XM86uX9IDzJ8N4LMznRMjdTxJMsFaTm5lFcbzDQcoI7mmYW0UbBk5bQhpt0W4LvHVaPyvFpSQ7ZW4ObiqXzRbrF1mILaz3loydJEgug==")
set(_test_key_text "TestKeyText-0123456789abcdefABCD")
set(_test_iv "TestReportIv-016")
set(TIDEWELL_SERVICE_PUBLIC_KEY "${_test_public_key}"
    CACHE STRING "Report service public key: a Base64 PUBLICKEYBLOB")
set(TIDEWELL_KEY_TEXT "${_test_key_text}" CACHE STRING "Report key text (32 characters)")
set(TIDEWELL_REPORT_IV "${_test_iv}" CACHE STRING "Report initialisation vector (16 characters)")
set(TIDEWELL_NONCE_MULTIPLIER "7919" CACHE STRING "Report nonce multiplier")
set(TIDEWELL_NONCE_MODULUS "10007" CACHE STRING "Report nonce modulus")
# The program's name: the installed binary, its desktop entry, icons, window
# class and Debian package all carry it, so docks match the window to its entry.
set(TIDEWELL_PROGRAM_NAME "tidewell"
    CACHE STRING "Program name: binary, desktop entry, icons, window class and package")
set(TIDEWELL_DISPLAY_NAME "Tidewell" CACHE STRING "Name shown in menus and software centres")
# The window's two links, where the game configuration names no href.
set(TIDEWELL_FORUM_URL "" CACHE STRING "Where the window's forum link leads")
set(TIDEWELL_REGISTER_URL "" CACHE STRING "Where the window's register link leads")
# Up to four numbers: the Debian package's version, the AppStream release, the
# user agent and the Windows version resource all carry it, so a newer build
# upgrades an older one.
set(TIDEWELL_VERSION "${PROJECT_VERSION}" CACHE STRING "Program version, e.g. 1.2.0")

string(LENGTH "${TIDEWELL_KEY_TEXT}" _key_length)
string(LENGTH "${TIDEWELL_REPORT_IV}" _iv_length)
if(NOT _key_length EQUAL 32)
    message(FATAL_ERROR "TIDEWELL_KEY_TEXT must be 32 characters")
endif()
if(NOT _iv_length EQUAL 16)
    message(FATAL_ERROR "TIDEWELL_REPORT_IV must be 16 characters")
endif()
# A Debian package name, which is also safe as a file name and a window class.
if(NOT TIDEWELL_PROGRAM_NAME MATCHES "^[a-z0-9][a-z0-9.+-]+$")
    message(FATAL_ERROR "TIDEWELL_PROGRAM_NAME must be lower-case letters, digits, '.', '+' or '-'")
endif()

if(NOT TIDEWELL_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "TIDEWELL_VERSION must be one to four numbers joined by '.': ${TIDEWELL_VERSION}")
endif()
# They become C++ string literals.
foreach(_setting TIDEWELL_GAME_CONFIG_URL TIDEWELL_LANGUAGE_URL TIDEWELL_SERVICE_PUBLIC_KEY
                 TIDEWELL_KEY_TEXT TIDEWELL_REPORT_IV TIDEWELL_DISPLAY_NAME TIDEWELL_FORUM_URL
                 TIDEWELL_REGISTER_URL)
    if("${${_setting}}" MATCHES "[\"\\]")
        message(FATAL_ERROR "${_setting} must not contain '\"' or '\\'")
    endif()
endforeach()
string(REPLACE "." ";" _version_numbers "${TIDEWELL_VERSION}")
foreach(_number IN LISTS _version_numbers)
    # The Windows version resource holds each number in 16 bits.
    if(_number GREATER 65535)
        message(FATAL_ERROR "TIDEWELL_VERSION's numbers must be at most 65535: ${TIDEWELL_VERSION}")
    endif()
endforeach()

# A build to ship (one without tests) warns about each setting still left at
# a placeholder; test builds use them on purpose.
function(tidewell_placeholder_warning)
    if(NOT BUILD_TESTING)
        string(JOIN "" text ${ARGV})
        message(WARNING "${text}")
    endif()
endfunction()
# Values that tidewell-pack init writes for the publisher to replace.
function(tidewell_is_placeholder value out)
    if(value STREQUAL "" OR value MATCHES "example\\.(invalid|org|com)|^org\\.example\\.")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()
# The demo's documents or the test keys: such a build must never ship (cpack
# says so too).
set(TIDEWELL_DEMO_SETTINGS OFF)
foreach(_setting TIDEWELL_GAME_CONFIG_URL TIDEWELL_LANGUAGE_URL)
    string(FIND "${${_setting}}" "${CMAKE_SOURCE_DIR}/demo/" _demo)
    tidewell_is_placeholder("${${_setting}}" _placeholder)
    if(_demo EQUAL 0)
        set(TIDEWELL_DEMO_SETTINGS ON)
    endif()
    if(_demo EQUAL 0 OR _placeholder)
        tidewell_placeholder_warning("${_setting} is a placeholder or the demo's document: ${${_setting}}")
    endif()
endforeach()
foreach(_setting TIDEWELL_FORUM_URL TIDEWELL_REGISTER_URL)
    tidewell_is_placeholder("${${_setting}}" _placeholder)
    if(_placeholder)
        tidewell_placeholder_warning("${_setting} is a placeholder, so the link leads nowhere "
                                     "unless game.xml gives it an href: '${${_setting}}'")
    endif()
endforeach()
if(TIDEWELL_SERVICE_PUBLIC_KEY STREQUAL _test_public_key OR TIDEWELL_KEY_TEXT STREQUAL _test_key_text
   OR TIDEWELL_REPORT_IV STREQUAL _test_iv)
    set(TIDEWELL_DEMO_SETTINGS ON)
    tidewell_placeholder_warning("the report keys are the test keys, whose private half is public "
                                 "(tidewell-pack init makes fresh ones)")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/kiln/build_settings.h @ONLY)
add_library(tidewell_settings INTERFACE)
target_include_directories(tidewell_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
