# Shared helpers: every library and test of the project is declared through these,
# so warnings, include roots and test discovery are set in one place.

# Form descriptions (*.form) of a QT library or test are embedded as Qt resources under
# :/forms/<file name>, where the component library's form reader finds them.
function(tamsel_forms name dir)
  file(GLOB forms CONFIGURE_DEPENDS ${dir}/*.form)
  if(forms)
    get_filename_component(base ${dir} ABSOLUTE)
    qt_add_resources(${name} "${name}_forms" PREFIX "/forms" BASE ${base} FILES ${forms})
  endif()
endfunction()

# tamsel_library(NAME DIR [QT] LINKS ...): a static library from every .cpp in DIR
# (not recursing into subfolders, which are libraries of their own).
function(tamsel_library name dir)
  cmake_parse_arguments(ARG "QT" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TAMSEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    tamsel_forms(${name} ${dir})
  endif()
endfunction()

# tamsel_test(NAME DIR [QT] LINKS ...): one GoogleTest executable from every
# *_test.cpp in DIR, registered case by case with CTest.
function(tamsel_test name dir)
  cmake_parse_arguments(ARG "QT" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${TAMSEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} tamsel_imagebuilder GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  target_compile_definitions(${name} PRIVATE TAMSEL_BUILD_DIR="${PROJECT_BINARY_DIR}"
                                             TAMSEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(env "")
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    tamsel_forms(${name} ${dir})
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qt/qt_environment.cpp)
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  # Parameter values stay out of the names: they are byte dumps of structs, different each run.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ENVIRONMENT "${env}" TIMEOUT 120)
endfunction()
