# Tvx.cmake - the project's build helpers: folder libraries, test executables, benchmarks.

# A plug-in folder becomes one static, position-independent library named tvx_<folder>
# from every .cpp it holds (an INTERFACE library while it has none). Its symbols are hidden: the
# plug-in library exports only its entry points, and the tests link the same objects statically.
function(tvx_folder_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# The test executable test_<folder> from the given sources, linked with GoogleTest's main, the
# test support library and the libraries named after the sources.
function(tvx_test_executable folder srcs)
  string(REPLACE "/" "_" exe "test_${folder}")
  add_executable(${exe} ${srcs} ${PROJECT_SOURCE_DIR}/tests/TestEnvironment.cpp)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${exe} PRIVATE TVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TVX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main tvx_testsupport)
endfunction()

# One test executable per folder of tests/: every .cpp in it, linked with GoogleTest's main.
# Tests run headless (Qt's offscreen platform; GL suites on an EGL surfaceless context) and know the source and build folders: see
# tests/TestEnvironment.cpp.
function(tvx_add_tests folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  tvx_test_executable(${folder} "${srcs}" ${ARGN})
  string(REPLACE "/" "_" exe "test_${folder}")
  # Test suites named Gl* run on a real OpenGL context and carry the label "gl" (ctest -L gl).
  # TVX_TEST_ENVIRONMENT, when set by the caller, is the tests' environment ("VAR=value;...").
  set(plain)
  set(environment)
  if(TVX_TEST_ENVIRONMENT)
    set(environment ENVIRONMENT "${TVX_TEST_ENVIRONMENT}")
    set(plain PROPERTIES ${environment})
  endif()
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    TEST_FILTER "-Gl*:*/Gl*"
    ${plain})
  gtest_discover_tests(${exe}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    TEST_FILTER "Gl*:*/Gl*"
    PROPERTIES LABELS gl ${environment})
endfunction()

# Tests that need an X server (real windows, QOpenGLWidget): built as tvx_add_tests builds them,
# but run as one CTest test on a private Xvfb started by scripts/xvfb-run.sh, labelled "gui".
# Without Xvfb the test is skipped, except under CI=true, where it fails.
function(tvx_add_gui_tests folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  tvx_test_executable(${folder} "${srcs}" ${ARGN})
  string(REPLACE "/" "_" exe "test_${folder}")
  add_test(NAME ${exe} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/xvfb-run.sh $<TARGET_FILE:${exe}>
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${exe} PROPERTIES LABELS gui SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()

# A benchmark executable of bench/ (not run by CTest).
function(tvx_add_benchmark name)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark)
endfunction()
