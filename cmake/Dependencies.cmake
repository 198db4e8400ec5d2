# Third-party libraries, all from Debian. wxWidgets comes through wx-config, one
# imported target per library set so that the engine links only wxBase.
# For Windows they come cross-built from Debian's sources, in the prefix that
# scripts/bootstrap-windows makes (see cmake/mingw-w64.cmake).
if(WIN32)
    # pkg-config reads only the prefix's .pc files, never the build machine's.
    set(ENV{PKG_CONFIG_LIBDIR} ${TIDEWELL_MINGW_PREFIX}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
    # One file to ship: only static libraries, never a DLL's import library.
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Static zlib for the one-file Windows program; curl's package asks for it too.
# On Linux the system's shared zlib: a copy inside the program is what a
# distribution refuses (and lintian reports as an embedded library).
if(WIN32)
    set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
find_package(EXPAT REQUIRED)
# Whole-buffer inflate for the extraction.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
if(WIN32)
    find_program(WX_CONFIG NAMES x86_64-w64-mingw32-msw-unicode-static-3.2 REQUIRED
                 PATHS ${TIDEWELL_MINGW_PREFIX}/lib/wx/config NO_DEFAULT_PATH)
else()
    find_package(OpenSSL REQUIRED)
    pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
    pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
    find_program(WX_CONFIG NAMES wx-config REQUIRED)
endif()

function(tidewell_wx_target name libs)
    execute_process(COMMAND ${WX_CONFIG} --cxxflags ${libs}
                    OUTPUT_VARIABLE cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${WX_CONFIG} --libs ${libs}
                    OUTPUT_VARIABLE ldflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(cxxflags UNIX_COMMAND "${cxxflags}")
    separate_arguments(ldflags UNIX_COMMAND "${ldflags}")
    set(includes "")
    set(defines "")
    set(options "")
    foreach(flag IN LISTS cxxflags)
        if(flag MATCHES "^-I(.*)")
            list(APPEND includes "${CMAKE_MATCH_1}")
        elseif(flag STREQUAL "-DwxUSE_GUI=0")
            # wx-config marks base-only code with it; passed on through linking it
            # would switch the GUI off in the window code too. Console code
            # compiles the same without it.
        elseif(flag MATCHES "^-D(.*)")
            list(APPEND defines "${CMAKE_MATCH_1}")
        else()
            list(APPEND options "${flag}")
        endif()
    endforeach()
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    # System includes keep the toolkit's own warnings out of -Wall -Wextra.
    set_target_properties(${name} PROPERTIES
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${includes}"
        INTERFACE_INCLUDE_DIRECTORIES "${includes}"
        INTERFACE_COMPILE_DEFINITIONS "${defines}"
        INTERFACE_COMPILE_OPTIONS "${options}"
        INTERFACE_LINK_LIBRARIES "${ldflags}")
endfunction()

tidewell_wx_target(wx::base "base")
tidewell_wx_target(wx::xml "base,xml")
tidewell_wx_target(wx::core "core,base,xml,net")
tidewell_wx_target(wx::gui "webview,core,base,xml,net")

if(WIN32)
    # Header-only; the prefix carries Debian's copy.
    find_path(HTTPLIB_INCLUDE_DIR httplib.h)
    if(HTTPLIB_INCLUDE_DIR)
        set(HTTPLIB_FOUND TRUE)
        add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
        set_target_properties(PkgConfig::HTTPLIB PROPERTIES
            INTERFACE_INCLUDE_DIRECTORIES ${HTTPLIB_INCLUDE_DIR}
            INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")
    endif()
else()
    pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
endif()
# The report service's PostgreSQL storage.
pkg_check_modules(LIBPQ IMPORTED_TARGET libpq)
