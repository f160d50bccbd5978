# Helpers shared by the subsystem folders.

# fendrel_add_library(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>]
#                     [SUBDIRS <folders...>] [DEFINES <private definitions...>])
# Builds every .cpp of the calling folder (not its subfolders; list extra
# folders with SUBDIRS) into a static library. A folder without sources yet
# gives an interface library, so dependents link the same way either way.
function(fendrel_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SUBDIRS;DEFINES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(sub IN LISTS ARG_SUBDIRS)
    file(GLOB more CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c")
    list(APPEND sources ${more})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# fendrel_add_test(<name> [DEPS <targets...>] [PROPERTIES <ctest properties...>])
# One GoogleTest executable from every .cpp of the calling folder, registered
# with ctest (PROPERTIES apply to each of its tests). Tests find the shared reference data through FENDREL_FIXTURES_DIR
# and the source tree through FENDREL_SOURCE_DIR.
function(fendrel_add_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE
    FENDREL_FIXTURES_DIR="${FENDREL_FIXTURES_DIR}"
    FENDREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    FENDREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(ARG_PROPERTIES)
    gtest_discover_tests(test_${name} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" DISCOVERY_TIMEOUT 60
                         PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(test_${name} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Suites that start a virtual X server take this lock: two `xvfb-run -a`
# started at once can pick the same display number.
set(FENDREL_XVFB_LOCK PROPERTIES RESOURCE_LOCK xvfb)

# fendrel_add_bench(<name> [DEPS <targets...>])
function(fendrel_add_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(bench_${name} ${sources})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# fendrel_export_for_plugins(<executable>)
# Plugins link none of our libraries: they resolve the foundation, typed
# values, streams, the demo graph and, to draw, the engine core, the effects
# and the device types the Core hands out from the executable that loads
# them. The executable therefore links and exports those libraries and takes
# them whole, so every symbol a plugin may need is there, once.
function(fendrel_export_for_plugins target)
  set(exported fendrel_demosys fendrel_common fendrel_data fendrel_io
      fendrel_engine_fx fendrel_engine_core fendrel_platform_gfx)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE ${exported})
  set(archives)
  foreach(lib IN LISTS exported)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")  # a folder without sources yet has nothing to take
      list(APPEND archives "$<TARGET_FILE:${lib}>")
    endif()
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
endfunction()
