# Every engine header compiles on its own: one generated source per header
# that includes that header alone, compiled in the target qel_header_check
# (nothing links it). A unity build, where another file's includes come
# first, hides a header that lacks one of its own. scripts/test builds it;
# it is in no other build.
# Last of the fragments, so that every engine library exists: their include
# directories and definitions are the headers' too.
file(GLOB_RECURSE QEL_HEADERS CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/Common/*.h
  ${CMAKE_SOURCE_DIR}/Bindings/*.h
  ${CMAKE_SOURCE_DIR}/Debugger/*.h
  ${CMAKE_SOURCE_DIR}/Game/*.h
  ${CMAKE_SOURCE_DIR}/Platforms/*.h
  ${CMAKE_SOURCE_DIR}/TeskSources/*.h)
list(SORT QEL_HEADERS)
set(QEL_HEADER_SOURCES)
foreach(header ${QEL_HEADERS})
  set(source ${CMAKE_BINARY_DIR}/header-check/${header}.cpp)
  # Written only when its text changes, so a new configure compiles nothing again.
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  list(APPEND QEL_HEADER_SOURCES ${source})
endforeach()

get_property(QEL_ENGINE_LIBRARIES DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
list(FILTER QEL_ENGINE_LIBRARIES INCLUDE REGEX "^qel_")
foreach(target ${QEL_ENGINE_LIBRARIES})
  get_target_property(type ${target} TYPE)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "^(Common|Platforms|TeskSources|Debugger|Bindings|Game)/")
  if(NOT type STREQUAL "STATIC_LIBRARY" OR NOT sources)
    list(REMOVE_ITEM QEL_ENGINE_LIBRARIES ${target})
  endif()
endforeach()

add_library(qel_header_check OBJECT EXCLUDE_FROM_ALL ${QEL_HEADER_SOURCES})
target_link_libraries(qel_header_check PRIVATE ${QEL_ENGINE_LIBRARIES})
