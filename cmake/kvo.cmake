# Helpers shared by every folder's CMakeLists.
include(GoogleTest)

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
  # Tests never bind the wildcard address: a wildcard bind of a fixed port would keep the
  # scenario tests' clients on 127.B.0.x from binding the same port.
  set(_env "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;KAVUNO_BIND_ADDRESS=127.0.0.1;KVO_TEST_BUILD_DIR=${CMAKE_BINARY_DIR};FONTCONFIG_FILE=${CMAKE_BINARY_DIR}/tests/fonts.conf")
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
