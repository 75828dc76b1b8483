# The Windows build (mingw-w64, run under Wine by scripts/test-windows): per
# layer, the tests that need neither the virtual instrument (it serves a
# pseudo-terminal), nor Qt, nor POSIX-only headers. One test per program: each Wine start costs time.
add_library(lumo_test_support INTERFACE)
target_include_directories(lumo_test_support INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
# The run's tests read firmware files as the programs do.
target_link_libraries(lumo_test_support INTERFACE lumo_files)
target_compile_definitions(lumo_test_support INTERFACE
  LUMO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data" LUMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

set(needs_posix_or_qt
    "support/(pty|sim_on_pty|sim_process|sim_update_run_fixture|odd_paths|child_process|cli_process|full_disk)\\.h|firmware_line\\.h|\"sim/|<Q|<(grp|termios|poll|sys/wait|sys/ioctl|sys/resource)\\.h>")

function(lumo_windows_test name folder)
  file(GLOB candidates CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  set(sources)
  foreach(source ${candidates})
    file(READ ${source} text)
    if(NOT text MATCHES "${needs_posix_or_qt}")
      list(APPEND sources ${source})
    endif()
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} lumo_test_support GTest::gtest GTest::gmock
                                        GTest::gtest_main)
  target_link_options(${name} PRIVATE -static)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

lumo_windows_test(common_tests common lumo_common)
lumo_windows_test(firmware_tests firmware lumo_firmware)
lumo_windows_test(files_tests files lumo_files)
lumo_windows_test(serial_tests serial lumo_serial_system)
lumo_windows_test(settings_tests settings lumo_settings lumo_serial_system)
lumo_windows_test(bootloader_tests bootloader lumo_bootloader lumo_serial_system)
lumo_windows_test(instrument_tests instrument lumo_instrument lumo_serial_system)
lumo_windows_test(update_tests update lumo_update lumo_serial_system)
lumo_windows_test(session_tests session lumo_session lumo_serial_system)
lumo_windows_test(cli_tests cli lumo_cli_output)

# The window's tests, in the build with Qt for Windows (scripts/cross-windows
# --window), on Qt's offscreen platform. Left out: the runs against the
# virtual instrument (window_run_test.cpp, window_trace_test.cpp) and the one
# case that holds a pseudo-terminal open. A Windows program under Wine cannot
# start the sim, whose pty is a COM port only through a link the prefix is
# given from outside; the window's runs through such a port are driven end to
# end by tests/app/window_wine_e2e_test.py instead.
if(TARGET lumo_app)
  add_executable(app_tests app/main_window_test.cpp app/command_line_test.cpp)
  target_link_libraries(app_tests PRIVATE lumo_app Qt6::Test lumo_test_support GTest::gtest
                                          GTest::gmock GTest::gtest_main)
  add_test(NAME app_tests COMMAND app_tests)
endif()
