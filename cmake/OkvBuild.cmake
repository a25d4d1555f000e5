# Common build settings and helpers for every module.

add_compile_options(-Wall -Wextra -Wpedantic)
if(OKV_WERROR)
  add_compile_options(-Werror)
  # GCC 12 at -O3 reports overlapping copies inside std::string that cannot
  # happen (its -Wrestrict false positive on string concatenation): kept as a
  # warning there, so an optimised build with OKV_WERROR still builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-error=restrict)
  endif()
endif()
if(OKV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# okv_gtest(NAME name SOURCES ... LIBS ... [LABELS ...])
# A GoogleTest executable linked with the test-support library, run by ctest as one entry (one process per
# executable keeps the sanitizer build fast; the output names each case).
function(okv_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} okv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# okv_qtest(NAME name SOURCES ... LIBS ... [LABELS ...])
# A Qt Test executable linked with the test-support library, run offscreen as one ctest entry.
function(okv_qtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} okv_test_support Qt6::Test Qt6::Widgets)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
