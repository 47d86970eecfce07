# Object model, reflection and text archives (qel_object), with the math and
# colour value types and the text tokenizer, which subsystem 1 shares.
#
# Linking: class descriptors register themselves from static initialisers.
# A static library drops object files that nothing references, and with them
# their registrations. qel_object's own registrations sit beside code every
# user references, so libraries and executables link it normally (PUBLIC).
# A library whose registrations may be referenced by name only (scene files,
# scripts) is linked whole into each executable:
#     qel_link_whole_archive(<executable> <library> ...)
# and the program's main calls Qel::LinkClassRegistrations() first.
target_sources(qel_core PRIVATE
  ${CMAKE_SOURCE_DIR}/Common/Color.cpp
  ${CMAKE_SOURCE_DIR}/Common/Math.cpp
  ${CMAKE_SOURCE_DIR}/Common/TextParser.cpp
)

add_library(qel_object STATIC
  ${CMAKE_SOURCE_DIR}/Common/Object.cpp
  ${CMAKE_SOURCE_DIR}/Common/ClassInfo.cpp
  ${CMAKE_SOURCE_DIR}/Common/ClassRegistry.cpp
  ${CMAKE_SOURCE_DIR}/Common/PropertyInfo.cpp
  ${CMAKE_SOURCE_DIR}/Common/PropertyTypes.cpp
  ${CMAKE_SOURCE_DIR}/Common/Collection.cpp
  ${CMAKE_SOURCE_DIR}/Common/CollectionInfo.cpp
  ${CMAKE_SOURCE_DIR}/Common/Archive.cpp
  ${CMAKE_SOURCE_DIR}/Common/TextArchive.cpp
  ${CMAKE_SOURCE_DIR}/Common/TextFileArchive.cpp
)
target_link_libraries(qel_object PUBLIC qel_core)

# Links static libraries whole into `target`, keeping registrations that no
# code references.
function(qel_link_whole_archive target)
  foreach(lib ${ARGN})
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
endfunction()

qel_add_test(test_core
  SOURCES ${CMAKE_SOURCE_DIR}/tests/core/Math_test.cpp
  LIBS qel_core)

if(QEL_BUILD_TESTS)
  # A registration that nothing references, to prove it survives linking.
  add_library(qel_test_linked_registration STATIC ${CMAKE_SOURCE_DIR}/tests/object/LinkedRegistration.cpp)
  target_link_libraries(qel_test_linked_registration PUBLIC qel_object)
endif()

qel_add_test(test_object
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/object/TestSupport.cpp
    ${CMAKE_SOURCE_DIR}/tests/object/TestClasses.cpp
    ${CMAKE_SOURCE_DIR}/tests/object/TextParser_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/object/TextArchive_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/object/Object_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/object/Collection_test.cpp
  LIBS qel_object)
if(TARGET test_object)
  qel_link_whole_archive(test_object qel_test_linked_registration)
endif()

if(QEL_BUILD_FUZZ)
  # Configure with clang and -DQEL_SANITIZE=ON; run with the seed corpus:
  #   fuzz_text_archive -close_fd_mask=2 <work dir> tests/fuzz/corpus/text_archive
  set_property(SOURCE
      ${CMAKE_SOURCE_DIR}/Common/TextParser.cpp
      ${CMAKE_SOURCE_DIR}/Common/Object.cpp
      ${CMAKE_SOURCE_DIR}/Common/TextArchive.cpp
      ${CMAKE_SOURCE_DIR}/Common/PropertyTypes.cpp
    APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  add_executable(fuzz_text_archive
    ${CMAKE_SOURCE_DIR}/tests/fuzz/TextArchiveFuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/object/TestClasses.cpp)
  target_compile_options(fuzz_text_archive PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_text_archive PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_text_archive PRIVATE qel_object)
endif()

if(QEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(ArchiveBench
    ${CMAKE_SOURCE_DIR}/bench/ArchiveBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/object/TestClasses.cpp)
  target_link_libraries(ArchiveBench PRIVATE qel_object benchmark::benchmark)
endif()
