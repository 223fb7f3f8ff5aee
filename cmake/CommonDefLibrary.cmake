# How the library is built. Each src/ folder declares its room as an
# INTERFACE library of its sources (src/CMakeLists.txt);
# commondef_add_objects() compiles the rooms into an object library, with the
# locks chosen; commondef_add_shared_library() links a CommonDef from such
# objects; commondef_shipped_build() gives what ships its hardening and maps
# the build's folders out of it.

include(CheckCXXSourceCompiles)

# What every binary that ships is built with (scripts/hardening-check.sh
# reads it back from the packaged files).
#
# Linux, with GCC or Clang, as Debian builds its packages: stack protector,
# stack clash probes, checked string and memory functions where the
# optimiser runs (_FORTIFY_SOURCE needs it; level 3 where the compiler sizes
# objects at run time), read-only relocations bound at load. Sanitizer
# builds go without: they check the same and more, and the checked
# functions would bypass their interceptors. No CET markers
# (-fcf-protection): a library gets the CET note only when every object
# linked into it has one, and Debian 12's crti.o and crtn.o have none, so
# the markers could never be enforced, while they slowed a context record's
# allocation and release by a tenth in the benchmarks.
#
# Windows: ASLR with a relocatable image (and on x64 a 64-bit address
# space), no execution of data; the 32-bit DLLs are marked as holding no
# structured exception handler (i686 MinGW unwinds with DWARF-2 tables, and
# nothing in them or in the runtime they link puts a handler on the
# exception chain). No stack protector or _FORTIFY_SOURCE: MinGW has them
# only in libssp, which is either one more DLL to ship or, linked
# statically, a constructor that calls CryptAcquireContextA at load, under
# the loader lock. No timestamp in the image: the same sources give the
# same bytes.
#
# Everywhere: the source and build folders are mapped to "." and "build" in
# debug information and __FILE__, so that the folder a build runs in leaves
# no trace (GCC tries the last such option first: the build folder, which
# usually lies in the source tree).
#
# Functions start on a cache line (COMMONDEF_CODE_ALIGNMENT, which the
# benchmark programs use too): the locks' common paths are inlined into the
# functions that hold them, and the same instructions ran up to a third
# faster or slower in the benchmarks by where unrelated code had moved
# them; aligned, a hot path costs the same whatever else changes.
set(COMMONDEF_CODE_ALIGNMENT -falign-functions=64)
set(COMMONDEF_SHIPPED_COMPILE_OPTIONS
  ${COMMONDEF_CODE_ALIGNMENT}
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
set(COMMONDEF_SHIPPED_LINK_OPTIONS)
if(WIN32)
  list(APPEND COMMONDEF_SHIPPED_LINK_OPTIONS LINKER:--dynamicbase,--nxcompat,--no-insert-timestamp)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND COMMONDEF_SHIPPED_LINK_OPTIONS LINKER:--high-entropy-va)
  else()
    list(APPEND COMMONDEF_SHIPPED_LINK_OPTIONS LINKER:--no-seh)
  endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT COMMONDEF_SANITIZE)
  check_cxx_source_compiles("
    #if !__has_builtin(__builtin_dynamic_object_size)
    #error no object sizes at run time
    #endif
    int main() { return 0; }" COMMONDEF_HAS_DYNAMIC_OBJECT_SIZE)
  if(COMMONDEF_HAS_DYNAMIC_OBJECT_SIZE)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  set(optimized $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  list(APPEND COMMONDEF_SHIPPED_COMPILE_OPTIONS
    -fstack-protector-strong
    -fstack-clash-protection
    $<${optimized}:-U_FORTIFY_SOURCE>
    $<${optimized}:-D_FORTIFY_SOURCE=${fortify_level}>)
  list(APPEND COMMONDEF_SHIPPED_LINK_OPTIONS LINKER:-z,relro,-z,now)
endif()

# commondef_shipped_build(<target>)
# Builds <target> as what ships is built (above).
function(commondef_shipped_build target)
  target_compile_options(${target} PRIVATE ${COMMONDEF_SHIPPED_COMPILE_OPTIONS})
  target_link_options(${target} PRIVATE ${COMMONDEF_SHIPPED_LINK_OPTIONS})
endfunction()

# commondef_add_objects(<target> LOCKS <room>)
# Every source of the library compiled once: the rooms every build shares
# (commondef_rooms_without_locks) and the locks of <room>, the library's own
# (commondef_native_locks) or the standard library's (bench/std_locks). The rooms are
# linked privately, so that their sources are compiled here and nowhere else;
# what they link still reaches every program that links the objects. A
# program that links these objects directly (a unit test of an internal
# class, a benchmark) builds with COMMONDEF_STATIC, so that it imports
# nothing.
function(commondef_add_objects target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "LOCKS" "")
  if(NOT TARGET "${ARG_LOCKS}")
    message(FATAL_ERROR "commondef_add_objects(${target}): LOCKS names no room of locks")
  endif()
  add_library(${target} OBJECT)
  target_link_libraries(${target} PRIVATE commondef_rooms_without_locks ${ARG_LOCKS})
  target_include_directories(${target}
    PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<BUILD_INTERFACE:${COMMONDEF_GENERATED_INCLUDE_DIR}>
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>)
  target_compile_definitions(${target} PRIVATE COMMONDEF_BUILDING INTERFACE COMMONDEF_STATIC)
  commondef_shipped_build(${target})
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
