# The reference check: Doxygen over the public headers with warnings as
# errors, and every header the umbrella header includes in the reference.
# Run by ctest as cmake -P with DOXYGEN, DOXYFILE, OUT, SOURCE_DIR and
# PUBLIC_HEADERS set.
cmake_policy(VERSION 3.20)

# A header added to the umbrella header but not to the reference would go
# undocumented without a single warning.
file(STRINGS ${SOURCE_DIR}/portico/kit.h includes REGEX "^#include <portico/")
foreach(line ${includes})
  string(REGEX REPLACE "^#include <([^>]+)>.*" "\\1" header "${line}")
  if(NOT header IN_LIST PUBLIC_HEADERS)
    message(FATAL_ERROR "portico/kit.h includes ${header}, which the public headers leave out (PORTICO_PUBLIC_HEADERS, CMakeLists.txt)")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${DOXYGEN} ${DOXYFILE}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "Doxygen failed (exit ${result}):\n${warnings}${output}")
endif()

# The index of the reference lists what a door author looks up first, each
# with its own entry: a reference generated from the wrong files or with the
# documentation dropped would pass Doxygen without a warning.
file(GLOB indexes ${OUT}/html/namespacemembers*.html)
set(index "")
foreach(page ${indexes})
  file(READ ${page} text)
  string(APPEND index "${text}")
endforeach()
foreach(entry "DoorOpen()" "DoorInputLine()" "DoorHotKey()" "DoorSendFile()" "ProcessStart()" "Halt()" "DoorState&#160;")
  string(FIND "${index}" "<li>${entry}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the reference's index has no entry for ${entry}")
  endif()
endforeach()
