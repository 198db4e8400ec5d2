# What a publisher sets to brand a downloader. The defaults are the built-in demo
# and the test key material; they are compiled in through a generated header.
set(TIDEWELL_GAME_CONFIG_URL "${CMAKE_SOURCE_DIR}/demo/game.xml"
    CACHE STRING "Game configuration location: a local path or an http(s) URL")
set(TIDEWELL_LANGUAGE_URL "${CMAKE_SOURCE_DIR}/demo/language.xml"
    CACHE STRING "Interface-language document location: a local path or an http(s) URL")
set(TIDEWELL_SERVICE_PUBLIC_KEY
    "BgIAAACkAABSU0ExAAQAAAEAAQDNp3sOf36i2jh3daw9pmNTJfLqSI++7izM3nBgU9pk6OReWiyasfBZqZ43si0lXA1y8I0XM86uX9IDzJ8N4LMznRMjdTxJMsFaTm5lFcbzDQcoI7mmYW0UbBk5bQhpt0W4LvHVaPyvFpSQ7ZW4ObiqXzRbrF1mILaz3loydJEgug=="
    CACHE STRING "Report service public key: a Base64 PUBLICKEYBLOB")
set(TIDEWELL_KEY_TEXT "TestKeyText-0123456789abcdefABCD"
    CACHE STRING "Report key text (32 characters)")
set(TIDEWELL_REPORT_IV "TestReportIv-016" CACHE STRING "Report initialisation vector (16 characters)")
set(TIDEWELL_NONCE_MULTIPLIER "7919" CACHE STRING "Report nonce multiplier")
set(TIDEWELL_NONCE_MODULUS "10007" CACHE STRING "Report nonce modulus")
# The program's name: the installed binary, its desktop entry, icons, window
# class and Debian package all carry it, so docks match the window to its entry.
set(TIDEWELL_PROGRAM_NAME "tidewell"
    CACHE STRING "Program name: binary, desktop entry, icons, window class and package")
set(TIDEWELL_DISPLAY_NAME "Tidewell" CACHE STRING "Name shown in menus and software centres")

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

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/kiln/build_settings.h @ONLY)
add_library(tidewell_settings INTERFACE)
target_include_directories(tidewell_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
