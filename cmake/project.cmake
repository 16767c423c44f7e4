# Helpers shared by every folder's CMakeLists.txt.

set(MT_SOURCE_ROOT ${PROJECT_SOURCE_DIR})
set(MT_PCH_HEADER ${PROJECT_SOURCE_DIR}/src/pch.hpp)
set(MT_TEST_PCH_HEADER ${PROJECT_SOURCE_DIR}/tests/support/pch.hpp)

# The precompiled header is compiled once and reused by every target: they all
# build with the same flags, and compiling it per target was a large share of
# a cold build.
add_library(mt_pch OBJECT ${PROJECT_SOURCE_DIR}/src/pch.cpp)
target_link_libraries(mt_pch PUBLIC nlohmann_json::nlohmann_json spdlog::spdlog)
target_precompile_headers(mt_pch PRIVATE ${MT_PCH_HEADER})

# Test files compile without optimisation: it takes a quarter off a clean
# build's processor time (their batches are most of it) and adds far less to
# the test run, whose time goes mostly to the program's own libraries, still
# optimised. Their header is precompiled once, with their flags.
set(MT_TEST_COMPILE_OPTIONS -O0)
add_library(mt_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/pch.cpp)
target_link_libraries(mt_test_pch PUBLIC nlohmann_json::nlohmann_json spdlog::spdlog GTest::gtest)
target_compile_options(mt_test_pch PRIVATE ${MT_TEST_COMPILE_OPTIONS})
target_precompile_headers(mt_test_pch PRIVATE ${MT_TEST_PCH_HEADER})

# A target whose flags differ (the window toolkit's -pthread defines _REENTRANT)
# cannot use the shared form and compiles its own.
function(mt_precompile_header target own header shared)
  if(own)
    target_precompile_headers(${target} PRIVATE ${header})
  else()
    target_precompile_headers(${target} REUSE_FROM ${shared})
  endif()
endfunction()

function(mt_use_precompiled_header target own)
  mt_precompile_header(${target} "${own}" ${MT_PCH_HEADER} mt_pch)
endfunction()

# Library `mt_<name>` from every .cpp in the calling folder. Headers are
# included as "<folder>/<module>.hpp" from src/.
function(mt_library name)
  cmake_parse_arguments(ARG "OWN_PRECOMPILED_HEADER" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(mt_${name} STATIC ${sources})
  target_include_directories(mt_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(mt_${name} PUBLIC ${ARG_DEPS})
  mt_use_precompiled_header(mt_${name} ${ARG_OWN_PRECOMPILED_HEADER})
endfunction()

# One GoogleTest executable per test folder, from every *_test.cpp in it.
include(GoogleTest)
function(mt_test_suite name)
  cmake_parse_arguments(ARG "OWN_PRECOMPILED_HEADER" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} mt_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_options(${name}_tests PRIVATE ${MT_TEST_COMPILE_OPTIONS})
  mt_precompile_header(${name}_tests "${ARG_OWN_PRECOMPILED_HEADER}" ${MT_TEST_PCH_HEADER} mt_test_pch)
  # Test files compile in batches of eight: they share most of their template
  # instantiations, and compiling each alone was most of a clean build. Their
  # helpers therefore need names of their own across a folder.
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_definitions(${name}_tests PRIVATE
    MT_SOURCE_ROOT="${PROJECT_SOURCE_DIR}" MT_BINARY_ROOT="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES TIMEOUT 300)
endfunction()

# Adds each listed folder that has a CMakeLists.txt; folders appear as their
# issues land.
function(mt_add_folders)
  foreach(folder ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()
