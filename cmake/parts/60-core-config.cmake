# Configuration and save data: variables, profile file, attributes, dictionary.
target_sources(qel_core PRIVATE
  Common/VarManager.cpp
  Common/ProfileSystem.cpp
  Platforms/Win32/Win32ProfileSystem.cpp
  Common/Attributes.cpp
  Common/Localization.cpp)

qel_add_test(test_config
  SOURCES
    tests/core/VarManager_test.cpp
    tests/core/ProfileSystem_test.cpp
    tests/core/Localization_test.cpp
    tests/core/Attributes_test.cpp
  LIBS qel_core)

qel_add_fuzz(fuzz_profile
  SOURCES tests/fuzz/ProfileFuzz.cpp
  INSTRUMENT Common/ProfileSystem.cpp Platforms/Win32/Win32ProfileSystem.cpp
  LIBS qel_core)

qel_add_fuzz(fuzz_dictionary
  SOURCES tests/fuzz/DictionaryFuzz.cpp
  INSTRUMENT Common/Localization.cpp
  LIBS qel_core)

# Run: fuzz_attributes -close_fd_mask=2 <work dir> tests/fuzz/corpus/attributes
qel_add_fuzz(fuzz_attributes
  SOURCES tests/fuzz/AttributesFuzz.cpp
  INSTRUMENT Common/Attributes.cpp Common/TextParser.cpp
  LIBS qel_core)
