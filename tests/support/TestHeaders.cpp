// Compiles the precompiled test headers (see CMakeLists.txt, qel_test_headers).
