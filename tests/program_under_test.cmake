# tidewell_program_under_test(DRIVE): the program as a publisher brands it,
# with its game configuration compiled in as program-test/game.xml of the build
# folder, which the tests write. DRIVE comes before every compiled-in path, for
# a program that sees this machine's files through a drive letter (Wine's Z:).
function(tidewell_program_under_test drive)
    set(program_test_dir ${CMAKE_BINARY_DIR}/program-test)
    set(TIDEWELL_GAME_CONFIG_URL ${drive}${program_test_dir}/game.xml)
    set(TIDEWELL_LANGUAGE_URL ${drive}${CMAKE_SOURCE_DIR}/demo/language.xml)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in
                   ${program_test_dir}/generated/kiln/build_settings.h @ONLY)
    add_executable(tidewell_under_test ${CMAKE_SOURCE_DIR}/app/main.cpp
                                       ${CMAKE_SOURCE_DIR}/app/tidewell.cpp)
    target_include_directories(tidewell_under_test BEFORE PRIVATE ${program_test_dir}/generated
                                                                  ${CMAKE_SOURCE_DIR})
    target_link_libraries(tidewell_under_test PRIVATE tidewell_app)
endfunction()
