# Configuration and save data: variables, profile file, attributes, dictionary.
target_sources(qel_core PRIVATE
  Common/VarManager.cpp
)

qel_add_test(test_core
  SOURCES
    tests/core/VarManager_test.cpp
  LIBS qel_core)
