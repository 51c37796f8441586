# Release builds link the libraries Debian also ships as archives statically: scripts call
# the tool in loops, and every shared library costs each process its mapping, relocations
# and initialisers before main. libcurl and OpenSSL stay shared, so that their security
# updates reach the tool with the system's. The test builds keep linking everything shared.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(rz_static_default ON)
else()
  set(rz_static_default OFF)
endif()
option(RZ_STATIC_DEPS
  "Link abseil, libsodium, protobuf, RE2, snappy, xxHash, zlib and libstdc++ into the tool (default in Release)"
  ${rz_static_default})

# The archive beside a shared library: /usr/lib/.../libX.so[.N...] -> /usr/lib/.../libX.a.
function(rz_archive_of library out)
  string(REGEX REPLACE "\\.so(\\.[0-9]+)*$" ".a" archive "${library}")
  if(archive STREQUAL library OR NOT EXISTS "${archive}")
    message(FATAL_ERROR "no static archive beside ${library}")
  endif()
  set(${out} "${archive}" PARENT_SCOPE)
endfunction()

# rz_use_archive(TARGETS...): each imported target links the archive beside its shared
# library; the packages' CMake and pkg-config files name only the shared ones.
function(rz_use_archive)
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")  # pkg-config: the library is among its link items
      get_target_property(items ${target} INTERFACE_LINK_LIBRARIES)
      set(linked)
      foreach(item ${items})
        if(item MATCHES "\\.so(\\.[0-9]+)*$")
          rz_archive_of(${item} item)
        endif()
        list(APPEND linked ${item})
      endforeach()
      set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${linked}")
      continue()
    endif()
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    set(properties IMPORTED_LOCATION)
    foreach(config ${configs})
      list(APPEND properties IMPORTED_LOCATION_${config})
    endforeach()
    foreach(property ${properties})
      get_target_property(library ${target} ${property})
      if(library)
        rz_archive_of(${library} archive)
        set_target_properties(${target} PROPERTIES ${property} ${archive})
      endif()
    endforeach()
  endforeach()
endfunction()

if(RZ_STATIC_DEPS)
  # Every abseil target: those we name link many of the others.
  get_directory_property(imported IMPORTED_TARGETS)
  foreach(target ${imported})
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^absl::" AND type STREQUAL "SHARED_LIBRARY")
      rz_use_archive(${target})
    endif()
  endforeach()
  rz_use_archive(protobuf::libprotobuf PkgConfig::RE2 Snappy::snappy PkgConfig::XXHASH
    PkgConfig::SODIUM ZLIB::ZLIB)
  # What the shared protobuf library brought with it.
  set_property(TARGET protobuf::libprotobuf APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB
    Threads::Threads)
  # fmt and toml++ ship no archive, and their shared libraries would bring libstdc++'s back:
  # both are compiled in from their headers instead, and --as-needed drops the libraries.
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_COMPILE_OPTIONS -DTOML_HEADER_ONLY=1)
endif()
