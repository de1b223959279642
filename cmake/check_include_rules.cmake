# Checks that the sources of src/ include along the layers:
#
#   cmake -DSOURCE_DIR=<path to src> -P check_include_rules.cmake
#
# A folder may include its own headers and those of the folders it uses
# directly, and nothing else of ours:
#
#   synth     nothing of ours
#   platform  nothing of ours
#   engine    synth, platform
#   settings  engine
#   headless  engine, settings
#   ui        engine, settings
#   app       ui, headless
#
# Direct use only: settings may not include a synth/ or platform/ header even
# though engine's headers bring some of platform along; what a layer needs from
# further down reaches it through the layer it uses. The core (synth, platform,
# engine, settings) includes no Qt header, and nobody reaches another folder
# by a relative path ("../engine/x.h").
#
# The libraries' link dependencies (src/*/CMakeLists.txt) draw the same
# picture, but an include of a header alone needs no link dependency, so the
# targets cannot catch it; this check does. It fails naming every offending
# line as file:line: the include, and a folder of src/ that the table above
# does not know.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<path to src> -P check_include_rules.cmake")
endif()

set(layers synth platform engine settings headless ui app)
set(uses_synth "")
set(uses_platform "")
set(uses_engine synth platform)
set(uses_settings engine)
set(uses_headless engine settings)
set(uses_ui engine settings)
set(uses_app ui headless)
set(core synth platform engine settings headless)

set(problems "")

get_filename_component(source_name "${SOURCE_DIR}" NAME)
file(GLOB entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${SOURCE_DIR}/${entry}" AND NOT entry IN_LIST layers)
    list(APPEND problems "${source_name}/${entry}: a folder the include rules do not know; give it its place in cmake/check_include_rules.cmake")
  endif()
endforeach()

set(include_pattern "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
set(checked_files 0)
set(checked_includes 0)

foreach(layer IN LISTS layers)
  set(allowed ${layer} ${uses_${layer}})
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.hpp"
                          "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.cc")
  list(SORT files)
  foreach(file IN LISTS files)
    math(EXPR checked_files "${checked_files} + 1")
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
      if(path MATCHES "^\\.\\./")
        list(APPEND problems "${where}  (another folder's header by a relative path: name it from src/)")
      elseif(path MATCHES "^([^/]+)/")
        set(folder "${CMAKE_MATCH_1}")
        if(folder IN_LIST layers AND NOT folder IN_LIST allowed)
          string(REPLACE ";" ", " can "${uses_${layer}}")
          if(can STREQUAL "")
            set(can "nothing of ours")
          endif()
          list(APPEND problems "${where}  (${layer} may include its own headers and ${can})")
        endif()
      endif()
      if(layer IN_LIST core AND path MATCHES "^Q[A-Za-z]*(/|$)")
        list(APPEND problems "${where}  (the core links no Qt)")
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
