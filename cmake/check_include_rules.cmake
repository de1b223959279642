# What the compiler cannot see of the layers, checked on the sources of src/:
#
#   cmake -DSOURCE_DIR=<path to src> -P check_include_rules.cmake
#
# Each library gives the others only its own include root (src/<lib>/include)
# and its users get it through target_link_libraries, so the header of a layer
# a library does not use is not found: the compiler refuses a wrong-way include
# (tests/structure plants some to show it). What it cannot refuse is checked
# here:
#  - a Qt header in the core (synth, platform, files, engine, settings, start,
#    headless). The core links no Qt (the configure step checks that,
#    cmake/core_links.cmake), so <QString> is not found; but a path through
#    the system's own include folder (<qt6/QtCore/qstring.h>) would be.
#  - a relative path that leaves the library's folder
#    ("../../ui/include/ui/form1.h"): it finds any file whatever the roots say.
# Every folder of src/ must be a library these rules know, core or not. The
# check fails naming every offending line as file:line: the include.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<path to src> -P check_include_rules.cmake")
endif()

set(core synth platform files engine settings start headless)
set(libraries ${core} userfiles ui app)

set(problems "")

get_filename_component(source_name "${SOURCE_DIR}" NAME)
get_filename_component(source_root "${SOURCE_DIR}" ABSOLUTE)
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE_DIR}/${entry}" AND NOT entry IN_LIST libraries)
    list(APPEND problems "${source_name}/${entry}: a folder the include rules do not know; give it its place in cmake/check_include_rules.cmake")
  endif()
endforeach()

set(include_pattern "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
set(checked_files 0)
set(checked_includes 0)

foreach(library IN LISTS libraries)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${library}/*.h" "${SOURCE_DIR}/${library}/*.hpp"
                          "${SOURCE_DIR}/${library}/*.cpp" "${SOURCE_DIR}/${library}/*.cc")
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR checked_files "${checked_files} + 1")
    get_filename_component(folder "${file}" DIRECTORY)
    file(READ "${file}" text)
    # One list element per line: first the characters that would bind or split
    # list elements ("\", ";", "[", "]") are made harmless; none of them is part
    # of an include that matters here.
    string(REPLACE "\\" "/" text "${text}")
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "[" "(" text "${text}")
    string(REPLACE "]" ")" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "${include_pattern}")
        continue()
      endif()
      math(EXPR checked_includes "${checked_includes} + 1")
      set(path "${CMAKE_MATCH_2}")
      string(STRIP "${line}" shown)
      file(RELATIVE_PATH name "${SOURCE_DIR}/.." "${file}")
      set(where "${name}:${number}: ${shown}")
      if(library IN_LIST core AND path MATCHES "^(Q[A-Za-z]*|qt[0-9]/.*)(/|$)")
        list(APPEND problems "${where}  (the core includes no Qt)")
      endif()
      if(path MATCHES "^\\.\\./|/\\.\\./|^/")
        get_filename_component(target "${path}" ABSOLUTE BASE_DIR "${folder}")
        string(FIND "${target}/" "${source_root}/${library}/" at)
        if(NOT at EQUAL 0)
          list(APPEND problems "${where}  (a path out of ${library}'s folder: name another library's header from its include root)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  message(FATAL_ERROR "${count} include(s) against the layers")
endif()
message(STATUS "include rules hold: ${checked_includes} includes in ${checked_files} files")
