# How the library is built. Each src/ folder names its sources with
# commondef_sources(); commondef_add_objects() compiles them into an object
# library, with either the library's own locks or the standard library's;
# commondef_add_shared_library() links a CommonDef from such objects.

# commondef_sources([LOCKS native|std] SOURCES <files...> [LIBRARIES <items...>])
# Adds files of the calling folder to the sources of every objects target, or
# with LOCKS only to those whose locks are native (ThreadMutex and
# ReadWriteMutex of src/sync) or std (std::mutex, std::shared_mutex, from
# bench/std_locks).
# LIBRARIES are linked by every objects target.
function(commondef_sources)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "LOCKS" "SOURCES;LIBRARIES")
  set(property COMMONDEF_SOURCES)
  if(ARG_LOCKS)
    set(property COMMONDEF_SOURCES_WITH_${ARG_LOCKS}_LOCKS)
  endif()
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set_property(GLOBAL APPEND PROPERTY ${property} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY COMMONDEF_LIBRARIES ${ARG_LIBRARIES})
endfunction()

# commondef_add_objects(<target> LOCKS native|std)
# Every source of the library compiled once, with the locks chosen. A program
# that links these objects directly (a unit test of an internal class, a
# benchmark) builds with COMMONDEF_STATIC, so that it imports nothing.
function(commondef_add_objects target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LOCKS" "")
  if(NOT ARG_LOCKS MATCHES "^(native|std)$")
    message(FATAL_ERROR "commondef_add_objects(${target}): LOCKS must be native or std")
  endif()
  get_property(sources GLOBAL PROPERTY COMMONDEF_SOURCES)
  get_property(lock_sources GLOBAL PROPERTY COMMONDEF_SOURCES_WITH_${ARG_LOCKS}_LOCKS)
  get_property(libraries GLOBAL PROPERTY COMMONDEF_LIBRARIES)
  add_library(${target} OBJECT ${sources} ${lock_sources})
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${COMMONDEF_GENERATED_INCLUDE_DIR}>
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_compile_definitions(${target} PRIVATE COMMONDEF_BUILDING INTERFACE COMMONDEF_STATIC)
  target_link_libraries(${target} PUBLIC ${libraries})
endfunction()

# commondef_export_map(<target> <map>)
# Lets the shared library <target> export only what it is meant to. Windows:
# the dllexport marks decide, and the DLL is named without a "lib" prefix.
# Elsewhere: the linker version script <map> names all that may be exported.
function(commondef_export_map target map)
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
  else()
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()

# commondef_add_shared_library(<target> OBJECTS <objects target>)
# The exported library, linked from the objects of commondef_add_objects. The
# objects are linked in, not exported as a dependency: the installed package
# has no object library. LogUtility is named again for that package.
function(commondef_add_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "OBJECTS" "")
  add_library(${target} SHARED)
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:${ARG_OBJECTS}> LogUtility)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${COMMONDEF_GENERATED_INCLUDE_DIR}>)
  commondef_export_map(${target} ${PROJECT_SOURCE_DIR}/cmake/CommonDef.map)
endfunction()
