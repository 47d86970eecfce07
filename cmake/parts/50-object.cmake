# Object model, reflection and text archives (qel_object), with the math and
# colour value types and the text tokenizer, which subsystem 1 shares.
#
# Linking: class descriptors register themselves from static initialisers.
# A static library drops object files that nothing references, and with them
# their registrations. qel_object's own registrations sit beside code every
# user references, so libraries and executables link it normally (PUBLIC).
# A library whose registrations may be referenced by name only (scene files,
# scripts) is linked whole: WHOLE <library> in a program's declaration, or
# qel_link_whole_archive(<library> <whole library>) for a library whose
# users all need it; the program's main calls Qel::LinkClassRegistrations()
# first.
target_sources(qel_core PRIVATE
  Common/Color.cpp
  Common/Math.cpp
  Common/TextParser.cpp)

add_library(qel_object STATIC
  Common/Object.cpp
  Common/DeferredDeletion.cpp
  Common/ClassInfo.cpp
  Common/ClassRegistry.cpp
  Common/PropertyInfo.cpp
  Common/PropertyTypes.cpp
  Common/Collection.cpp
  Common/CollectionInfo.cpp
  Common/Archive.cpp
  Common/TextArchive.cpp
  Common/TextFileArchive.cpp)
target_link_libraries(qel_object PUBLIC qel_core)

# The test classes the object tests, the fuzz target and the benchmark share.
add_library(qel_test_classes STATIC tests/object/TestClasses.cpp)
target_link_libraries(qel_test_classes PUBLIC qel_object)
set_target_properties(qel_test_classes PROPERTIES EXCLUDE_FROM_ALL ON)

# A registration that nothing references, to prove it survives linking.
add_library(qel_test_linked_registration STATIC tests/object/LinkedRegistration.cpp)
target_link_libraries(qel_test_linked_registration PUBLIC qel_object)
set_target_properties(qel_test_linked_registration PROPERTIES EXCLUDE_FROM_ALL ON)

qel_add_test(test_object
  SOURCES
    tests/object/TextParser_test.cpp
    tests/object/TextArchive_test.cpp
    tests/object/Object_test.cpp
    tests/object/DeferredDeletion_test.cpp
    tests/object/Collection_test.cpp
    tests/object/Math_test.cpp
  WHOLE qel_test_classes qel_test_linked_registration
  REPORTS_THROW)

qel_add_fuzz(fuzz_text_archive
  SOURCES tests/fuzz/TextArchiveFuzz.cpp
  INSTRUMENT Common/TextParser.cpp Common/Object.cpp Common/TextArchive.cpp Common/PropertyTypes.cpp
  WHOLE qel_test_classes)

qel_add_bench(bench_archive
  SOURCES bench/ArchiveBench.cpp
  WHOLE qel_test_classes)
