# Helpers shared by every folder's CMakeLists.
include(GoogleTest)

# The environment every test runs in (the unit and scenario tests, and the benchmarks' brief runs).
# Tests never bind the wildcard address: a wildcard bind of a fixed port would keep the
# scenario tests' clients on 127.B.0.x from binding the same port. The fonts are the project's
# own configuration of what scripts/install-deps.sh installs, whatever else the machine has.
# The run-time folder is the build tree's too: with none set, Qt makes /tmp/runtime-<user> and
# leaves it behind. Qt wants it private; a scenario's programs each get one of their own, since
# the program's one-copy lock lives there.
set(KVO_TEST_FONTS "FONTCONFIG_FILE=${CMAKE_BINARY_DIR}/tests/fonts.conf")
set(KVO_TEST_RUNTIME_DIR "${CMAKE_BINARY_DIR}/tests/runtime")
file(MAKE_DIRECTORY "${KVO_TEST_RUNTIME_DIR}")
file(CHMOD "${KVO_TEST_RUNTIME_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# Temporary folders too (QTemporaryDir, std::filesystem::temp_directory_path, mkdtemp under
# $TMPDIR): whatever a test killed on its time-out leaves stays in the build tree.
set(KVO_TEST_TMPDIR "${CMAKE_BINARY_DIR}/tests/tmp")
file(MAKE_DIRECTORY "${KVO_TEST_TMPDIR}")
set(KVO_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;KAVUNO_BIND_ADDRESS=127.0.0.1;KVO_TEST_BUILD_DIR=${CMAKE_BINARY_DIR};XDG_RUNTIME_DIR=${KVO_TEST_RUNTIME_DIR};TMPDIR=${KVO_TEST_TMPDIR};${KVO_TEST_FONTS}")

# The main of every test program whose tests need widgets (one QApplication).
set(KVO_WIDGETS_TEST_MAIN "${PROJECT_SOURCE_DIR}/tests/support/testing/widgets_test_main.cpp")

# kvo_add_test(<name> LABEL <label> SOURCES ... LIBS ... [QT])
# One GoogleTest program; each test case becomes its own ctest entry so ctest -j runs them in parallel.
function(kvo_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;EXTRA_LABELS" ${ARGN})
  if(NOT (KVO_BUILD_TESTS) OR KVO_FUZZ)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Instrumented programs run several times slower.
  if(KVO_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Discovered tests get their labels and environment from a script that runs after the
  # discovery (PROPERTIES of gtest_discover_tests cannot carry list values intact).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  set(_labels ${T_LABEL} ${T_EXTRA_LABELS})
  set(_env "${KVO_TEST_ENVIRONMENT}")
  set(_props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${_props}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${_labels}\" ENVIRONMENT \"${_env}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_props})
endfunction()

# kvo_add_fuzz(<name> SOURCES ... LIBS ... [CORPUS dir])
# A libFuzzer target, built only by the fuzz preset; the CI smoke runs each for a bounded number of runs.
function(kvo_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT KVO_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KVO_FUZZ_TARGETS ${name})
  if(F_CORPUS)
    set_property(TARGET ${name} PROPERTY KVO_CORPUS ${F_CORPUS})
  endif()
endfunction()

# kvo_add_component(<deliverable> SOURCES ... [CORE_SOURCES ...] LIBS ...)
# A deliverable shared library built from <deliverable>_core, a static library of the
# same code that unit tests link directly (the shared library hides all but its exports).
function(kvo_add_component name)
  cmake_parse_arguments(C "" "" "EXPORT_SOURCES;CORE_SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  if(C_CORE_SOURCES)
    add_library(${name}_core STATIC ${C_CORE_SOURCES})
  else()
    add_library(${name}_core INTERFACE)
  endif()
  get_target_property(_type ${name}_core TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name}_core INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name}_core INTERFACE ${C_PUBLIC_LIBS} ${C_LIBS})
  else()
    target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name}_core PUBLIC ${C_PUBLIC_LIBS} ${C_LIBS})
  endif()
  add_library(${name} SHARED ${C_EXPORT_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${C_PUBLIC_LIBS} PRIVATE ${name}_core ${C_LIBS})
endfunction()

# Sources compiled on their own in unity builds: each defines a file-local name (a constant, a
# helper, a fixture class) that another source of the same target defines too, or opens a
# namespace with a using-directive that would reach the sources batched after it.
function(kvo_keep_apart_in_unity)
  set(_apart
    community/src/notice_handlers.cpp
    community/src/operations/registration.cpp
    community/src/operations/room_edit_requests.cpp
    community/src/room_operations.cpp
    kernel/peer/tests/sender_rules_test.cpp
    platform/tests/wave_device_test.cpp
    tests/support/fake_directory/fake_accessories.cpp
    ui/skin/tests/sample_dialog_screenshot_test.cpp
    app/resources/panel_pictures.cpp
    app/src/panes/remote_pane_logic.cpp
    app/tests/head_records_test.cpp
    community/src/ui/dialogs/own_info_dlg.cpp
    community/src/ui/panels/friend_list_ctrl.cpp
    community/src/ui/panels/friend_list_dlg.cpp
    community/src/ui/panels/room_list_ctrl.cpp
    community/src/ui/panels/room_list_dlg.cpp
    community/src/ui/dialogs/login_dlg.cpp
    community/src/ui/dialogs/personal_form.cpp
    community/src/ui/panels/user_list_ctrl.cpp
    community/src/ui/panels/user_list_dlg.cpp
    kernel/server/tests/exchange_test.cpp
    kernel/server/tests/server_flood_test.cpp
    media/voice/src/audio_mngr_wnd.cpp
    media/voice/src/voice_mixer.cpp
    screensaver/src/option_pages.cpp
    screensaver/src/png_reader.cpp
    text/src/picture_decoders.cpp
    tests/e2e/room/room_head_test.cpp
    tests/support/text_driver/text_driver.cpp
    whiteboard/src/wbd_file.cpp
  )
  # Targets whose sources share so many file-local names that they are compiled one by one.
  foreach(_target text_tests kvo_program_control room_of_ten room_bench)
    if(TARGET ${_target})
      set_property(TARGET ${_target} PROPERTY UNITY_BUILD OFF)
    endif()
  endforeach()
  # A source property belongs to the directory that adds the target, and a source can be
  # compiled by targets of other folders (a driver, a benchmark): set it in every folder.
  set(_dirs ${PROJECT_SOURCE_DIR})
  set(_walk ${PROJECT_SOURCE_DIR})
  while(_walk)
    list(POP_FRONT _walk _dir)
    get_property(_subs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subs})
    list(APPEND _walk ${_subs})
  endwhile()
  list(TRANSFORM _apart PREPEND ${PROJECT_SOURCE_DIR}/)
  set_source_files_properties(${_apart} DIRECTORY ${_dirs} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
