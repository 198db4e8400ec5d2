# tidewell_program_under_test(DRIVE [TARGET NAME] [CONFIG URL] [LANGUAGE URL]):
# the program as a publisher brands it, with its game configuration compiled in
# as program-test/game.xml of the build folder, which the tests write. DRIVE
# comes before every compiled-in path, for a program that sees this machine's
# files through a drive letter (Wine's Z:). TARGET names another copy
# (default tidewell_under_test) whose documents are CONFIG and LANGUAGE.
function(tidewell_program_under_test drive)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TARGET;CONFIG;LANGUAGE" "")
    set(program_test_dir ${CMAKE_BINARY_DIR}/program-test)
    set(TIDEWELL_GAME_CONFIG_URL ${drive}${program_test_dir}/game.xml)
    set(TIDEWELL_LANGUAGE_URL ${drive}${CMAKE_SOURCE_DIR}/demo/language.xml)
    set(target tidewell_under_test)
    if(arg_TARGET)
        set(target ${arg_TARGET})
    endif()
    if(arg_CONFIG)
        set(TIDEWELL_GAME_CONFIG_URL ${arg_CONFIG})
    endif()
    if(arg_LANGUAGE)
        set(TIDEWELL_LANGUAGE_URL ${arg_LANGUAGE})
    endif()
    set(generated ${program_test_dir}/generated/${target})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in
                   ${generated}/kiln/build_settings.h @ONLY)
    add_executable(${target} ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/app/tidewell.cpp)
    target_include_directories(${target} BEFORE PRIVATE ${generated} ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE tidewell_app)
endfunction()
