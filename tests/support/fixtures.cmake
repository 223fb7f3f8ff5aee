# The plugin fixtures, shared by the plugin tests, the fuzz targets and the
# stress program: an observer library, two plugin libraries (Alpha, Beta),
# a text file with a library's name, and names with no file. Included once,
# by tests/support. A program links commondef_test_fixtures, which gives it
# the observer, builds the plugins first and defines their paths.

# The observer is linked by the plugins and by the tests, so a test sees a
# plugin's static objects come and go. The plugins are loaded at run time
# from the folder of the test programs.
add_library(fixture_observer SHARED ${CMAKE_CURRENT_LIST_DIR}/fixture_observer.cpp)
target_compile_definitions(fixture_observer PRIVATE FIXTURE_OBSERVER_BUILDING)
target_include_directories(fixture_observer PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/include)
if(WIN32)
  set_target_properties(fixture_observer PROPERTIES PREFIX "")
endif()

add_library(commondef_test_fixtures INTERFACE)
target_link_libraries(commondef_test_fixtures INTERFACE fixture_observer)
foreach(plugin Alpha Beta)
  string(TOLOWER ${plugin} name)
  string(TOUPPER ${plugin} macro)
  add_library(fixture_plugin_${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/fixture_plugin.cpp)
  target_compile_definitions(fixture_plugin_${name} PRIVATE FIXTURE_PLUGIN=k${plugin})
  target_link_libraries(fixture_plugin_${name} PRIVATE fixture_observer)
  set_target_properties(fixture_plugin_${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  add_dependencies(commondef_test_fixtures fixture_plugin_${name})
  target_compile_definitions(commondef_test_fixtures INTERFACE
    FIXTURE_${macro}_PATH="$<TARGET_FILE:fixture_plugin_${name}>")
endforeach()

set(fixture_text_file ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/fixture_text_file${CMAKE_SHARED_MODULE_SUFFIX})
file(WRITE ${fixture_text_file} "This text file is not a library.\n")
target_compile_definitions(commondef_test_fixtures INTERFACE
  FIXTURE_TEXT_FILE_PATH="${fixture_text_file}"
  FIXTURE_MISSING_PATH="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/fixture_missing${CMAKE_SHARED_MODULE_SUFFIX}"
  FIXTURE_MISSING_BARE_NAME="fixture_missing${CMAKE_SHARED_MODULE_SUFFIX}")

# loader_probe (loader_probe.h): the loader's symbol lookups counted and its
# unloads failed on request, in a program that links the library's objects.
# The linker's --wrap routes the platform calls of every object of the
# program through the probe: on Windows their import slots, which i686 names
# with a leading underscore and stdcall decoration.
if(WIN32)
  add_library(loader_probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/loader_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/loader_probe_win.cpp)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(loader_probe_wrapped _imp__GetProcAddress@8 _imp__FreeLibrary@4)
  else()
    set(loader_probe_wrapped __imp_GetProcAddress __imp_FreeLibrary)
  endif()
else()
  add_library(loader_probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/loader_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/loader_probe_posix.cpp)
  set(loader_probe_wrapped dlsym dlclose)
endif()
list(TRANSFORM loader_probe_wrapped PREPEND "LINKER:--wrap=")
target_link_options(loader_probe INTERFACE ${loader_probe_wrapped})
target_include_directories(loader_probe PUBLIC ${CMAKE_CURRENT_LIST_DIR})
