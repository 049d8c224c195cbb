# Shared helpers: every library and test of the project is declared through these,
# so warnings, include roots and test discovery are set in one place.

# Form descriptions (*.form) of a QT library or test are embedded as Qt resources under
# :/forms/<file name>, where the component library's form reader finds them.
function(tamsel_forms name)
  set(forms "")
  foreach(form IN LISTS ARGN)
    get_filename_component(absolute ${form} ABSOLUTE)
    list(APPEND forms ${absolute})
  endforeach()
  if(forms)
    foreach(form IN LISTS forms)
      get_filename_component(file_name ${form} NAME)
      set_source_files_properties(${form} PROPERTIES QT_RESOURCE_ALIAS ${file_name})
    endforeach()
    qt_add_resources(${name} "${name}_forms" PREFIX "/forms" FILES ${forms})
  endif()
endfunction()

# tamsel_library(NAME [QT] SOURCES ... [FORMS ...] [LINKS ...]): a static library of the
# sources named, relative to the calling folder.
function(tamsel_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;FORMS;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${TAMSEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    tamsel_forms(${name} ${ARG_FORMS})
  endif()
endfunction()

# tamsel_test(NAME [QT] SOURCES ... [FORMS ...] [LINKS ...]): one GoogleTest executable,
# registered case by case with CTest under the label `unit`. Test-only headers are included
# from the tests' own root as "support/...".
function(tamsel_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;FORMS;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${TAMSEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} tamsel_imagebuilder GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  target_compile_definitions(${name} PRIVATE TAMSEL_BUILD_DIR="${PROJECT_BINARY_DIR}"
                                             TAMSEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(properties TIMEOUT 120 LABELS unit)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    tamsel_forms(${name} ${ARG_FORMS})
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qt/qt_environment.cpp)
    list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  # Parameter values stay out of the names: they are byte dumps of structs, different each run.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES ${properties})
endfunction()
