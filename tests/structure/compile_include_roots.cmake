# The include roots keep the layers. Compiled with a library's include
# directories (its own root and those of the libraries it links, as its own
# sources are):
#  - a header of a library it does not use is not found, while its own and its
#    dependencies' are;
#  - each of its public headers compiles on its own, so that none of them can
#    hold a wrong-way include that no source of the library would show.
# Each case is one translation unit holding the include alone, checked for
# syntax only.
#
#   cmake -DCXX=<compiler> -DSOURCE_DIR=<src> -DWORK_DIR=<scratch> -DLIBRARIES=<lib|lib...>
#         -DINCLUDES_<lib>=<dir|dir...> -DDEFINES_<lib>=<def|def...> -P compile_include_roots.cmake
cmake_minimum_required(VERSION 3.25)

# library|header: refused, then found. A library not built in this tree (the
# window's, without it) is left out.
set(refused
  "synth|platform/sound_device.h"
  "synth|engine/parameter_block.h"
  "platform|synth/fill_channel.h"
  "platform|engine/errors.h"
  "files|engine/errors.h"
  "files|settings/settings_file.h"
  "engine|files/replace_file.h"
  "engine|settings/settings_file.h"
  "engine|userfiles/remembered_device.h"
  "settings|start/start_sequence.h"
  "settings|headless/start.h"
  "settings|ui/form1.h"
  "start|headless/run.h"
  "start|userfiles/remembered_device.h"
  "start|ui/form1.h"
  "headless|ui/form1.h"
  "headless|userfiles/stream_name.h"
  "headless|app/command_line.h"
  "userfiles|settings/settings_file.h"
  "userfiles|start/start_sequence.h"
  "userfiles|ui/form1.h"
  "ui|headless/run.h"
  "ui|app/command_line.h")
set(found
  "synth|synth/fill_channel.h"
  "platform|platform/worker_thread.h"
  "files|files/replace_file.h"
  "engine|synth/wave_codes.h"
  "engine|platform/sound_device.h"
  "settings|engine/errors.h"
  "settings|files/file_descriptor.h"
  "start|settings/settings_file.h"
  "start|engine/generator_lifecycle.h"
  "headless|start/start_sequence.h"
  "headless|files/replace_file.h"
  "userfiles|engine/generator_lifecycle.h"
  "ui|settings/settings_file.h"
  "ui|start/start_before_window.h"
  "ui|ui/event_nesting.h")

string(REPLACE "|" ";" libraries "${LIBRARIES}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# compile(LIBRARY HEADERS RESULT OUTPUT): compiles one unit per header, each
# including it alone, in one run of the compiler; RESULT is its exit status.
function(compile library headers result_var output_var)
  set(units "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${library}_${header}" name)
    set(unit "${WORK_DIR}/${name}.cpp")
    file(WRITE "${unit}" "#include \"${header}\"\n")
    list(APPEND units "${unit}")
  endforeach()
  set(flags -std=c++20 -fsyntax-only)
  string(REPLACE "|" ";" dirs "${INCLUDES_${library}}")
  foreach(dir IN LISTS dirs)
    list(APPEND flags "-I${dir}")
  endforeach()
  string(REPLACE "|" ";" defines "${DEFINES_${library}}")
  foreach(define IN LISTS defines)
    list(APPEND flags "-D${define}")
  endforeach()
  execute_process(COMMAND "${CXX}" ${flags} ${units} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

set(problems "")
set(checked 0)
foreach(case IN LISTS refused found)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 library)
  list(GET parts 1 header)
  if(NOT library IN_LIST libraries)
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  compile(${library} ${header} result output)
  if(case IN_LIST refused)
    # gcc: "engine/errors.h: No such file or directory"; clang: "'engine/errors.h' file not found"
    if(result EQUAL 0)
      list(APPEND problems "${library} found ${header}, a header of a library it does not use")
    elseif(NOT output MATCHES "${header}(: No such file or directory|' file not found)")
      list(APPEND problems "${library} with ${header} failed otherwise than by not finding it:\n${output}")
    endif()
  elseif(NOT result EQUAL 0)
    list(APPEND problems "${library} cannot include ${header}, which it uses:\n${output}")
  endif()
endforeach()

# Every public header alone, a library at a time.
set(headers_checked 0)
foreach(library IN LISTS libraries)
  file(GLOB headers RELATIVE "${SOURCE_DIR}/${library}/include" "${SOURCE_DIR}/${library}/include/${library}/*.h")
  list(SORT headers)
  list(LENGTH headers count)
  math(EXPR headers_checked "${headers_checked} + ${count}")
  compile(${library} "${headers}" result output)
  if(NOT result EQUAL 0)
    list(APPEND problems "a public header of ${library} does not compile on its own:\n${output}")
  endif()
endforeach()

if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "the include roots hold: ${checked} includes refused or found as the layers say, "
               "${headers_checked} public headers compile on their own")
file(REMOVE_RECURSE "${WORK_DIR}")
