# The include check must fail on what it is there to catch. This runs it on a
# copy of src/ with one planted include of every kind it forbids (and a folder
# it does not know) and expects it to fail, naming exactly the planted lines.
#
#   cmake -DCHECKER=<check_include_rules.cmake> -DSOURCE_DIR=<src> -DWORK_DIR=<scratch> -P plant_wrong_includes.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY "${SOURCE_DIR}/" DESTINATION "${WORK_DIR}/src")

# Each plant: the file it goes into (a new file of that folder) and its text.
# The planted include is always on line 3.
set(plants
  "synth/planted_qt.cpp|#include <QString>"
  "headless/include/headless/planted_qt.h|#include <QCommandLineParser>"
  "engine/planted_qt_path.cpp|#include <qt6/QtCore/qstring.h>"
  "engine/planted_relative.cpp|#include \"../ui/include/ui/form1.h\""
  "settings/include/settings/planted_relative.h|#include \"../../../headless/include/headless/run.h\""
  "start/planted_qt.cpp|#include <QStringList>"
  "files/planted_relative.cpp|#include \"../settings/include/settings/settings_file.h\"")
set(expected "")
foreach(plant IN LISTS plants)
  string(FIND "${plant}" "|" bar)
  string(SUBSTRING "${plant}" 0 ${bar} file)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${plant}" ${after} -1 include)
  file(WRITE "${WORK_DIR}/src/${file}" "// planted\n\n${include}\n")
  list(APPEND expected "src/${file}:3: ${include}")
endforeach()
# Allowed includes around them must stay quiet: Qt above the core, a
# relative path within the library's own folder.
file(WRITE "${WORK_DIR}/src/app/planted_fine.cpp" "#include <QCommandLineParser>\n#include \"ui/form1.h\"\n")
file(WRITE "${WORK_DIR}/src/settings/planted_fine.cpp" "#include \"settings/settings_file.h\"\n#include \"include/settings/settings_lock.h\"\n#include \"../settings/line_reader.h\"\n")
# And a folder that is no library the rules know.
file(WRITE "${WORK_DIR}/src/planted_folder/planted.cpp" "#include <vector>\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${WORK_DIR}/src -P "${CHECKER}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(output "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed planted wrong-way includes:\n${output}")
endif()

string(REGEX MATCHALL "src/[^\n]*:[0-9]+: #[^\n]*" named "${output}")
list(LENGTH named named_count)
list(LENGTH expected expected_count)
set(missing "")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    list(APPEND missing "${line}")
  endif()
endforeach()
string(FIND "${output}" "src/planted_folder: a folder the include rules do not know" folder_at)
if(folder_at EQUAL -1)
  list(APPEND missing "src/planted_folder: a folder the include rules do not know")
endif()
if(missing OR NOT named_count EQUAL expected_count)
  string(REPLACE ";" "\n  " missing "${missing}")
  message(FATAL_ERROR "the check should name exactly the ${expected_count} planted lines and the folder; "
                      "it named ${named_count} lines, missing:\n  ${missing}\nIts output:\n${output}")
endif()
message(STATUS "all ${expected_count} planted includes and the folder named:\n${output}")
file(REMOVE_RECURSE "${WORK_DIR}")
