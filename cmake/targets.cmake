# One helper per kind of target. A package directory src/a/b-c is target rz_a_b_c,
# namespace rivezara::a::b_c; includes are written from src/.

# rz_library(NAME SOURCES files... [DEPS targets...])
function(rz_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# rz_test(NAME SOURCES files... [DEPS targets...] [TIMEOUT seconds] [LABELS labels...])
# One test binary, run by ctest as one test.
function(rz_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "RZ_BINARY_DIR=${CMAKE_BINARY_DIR};RZ_SOURCE_DIR=${PROJECT_SOURCE_DIR};RZ_VEREZER_ERA=${CMAKE_BINARY_DIR}/verezer-era")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# rz_proto_library(NAME ROOT dir PROTOS files... [DEPS targets...])
# Compiles .proto files (paths relative to ROOT, which is also protoc's import root, so a
# file's registered name is its path below ROOT). The generated code is linked whole into
# every consumer so that its descriptors register at start even when nothing names them.
function(rz_proto_library name)
  cmake_parse_arguments(ARG "" "ROOT" "PROTOS;DEPS;IMPORTS" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/gen/${name})
  set(srcs)
  set(import_flags -I${ARG_ROOT})
  foreach(dir ${ARG_IMPORTS})
    list(APPEND import_flags -I${dir})
  endforeach()
  foreach(proto ${ARG_PROTOS})
    string(REGEX REPLACE "\\.proto$" "" base ${proto})
    list(APPEND srcs ${out}/${base}.pb.cc)
    add_custom_command(
      OUTPUT ${out}/${base}.pb.cc ${out}/${base}.pb.h
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND protobuf::protoc ${import_flags} --cpp_out=${out} ${ARG_ROOT}/${proto}
      DEPENDS ${ARG_ROOT}/${proto} protobuf::protoc
      COMMENT "protoc ${proto}")
  endforeach()
  add_library(${name}_objs STATIC ${srcs})
  target_include_directories(${name}_objs PUBLIC ${out})
  target_compile_options(${name}_objs PRIVATE -w)
  if(RZ_FUZZ)
    # In the fuzzing build the generated code keeps its coverage feedback but goes without the
    # sanitizers and debug information, which would triple its compile time: it is the
    # runtime's code, and what reads its output is ours and fully instrumented.
    target_compile_options(${name}_objs PRIVATE -fno-sanitize=address,undefined -g0)
  endif()
  target_link_libraries(${name}_objs PUBLIC protobuf::libprotobuf ${ARG_DEPS})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_objs>")
endfunction()

# rz_benchmark(NAME SOURCES files... [DEPS targets...])
function(rz_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# rz_packages(dirs...): adds each package directory that has been laid down.
function(rz_packages)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
