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

# The first page is the door author's guide, with its own anchors: a link
# from one section to another lands on a heading (Doxygen does not make
# GitHub's anchors, so a link written for GitHub alone would go nowhere), and
# a link to another page of the reference names a page that is there.
set(main_page ${OUT}/html/index.html)
file(READ ${main_page} main_text)
foreach(needle "Writing a door with Portico" "DoorStart" "DoorCriticalSection")
  string(FIND "${main_text}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the reference's first page is not the door author's guide: no \"${needle}\" in ${main_page}")
  endif()
endforeach()
string(REGEX MATCHALL "href=\"[^\"]*\"" hrefs "${main_text}")
list(REMOVE_DUPLICATES hrefs)
foreach(href ${hrefs})
  string(REGEX REPLACE "^href=\"([^\"]*)\"$" "\\1" link "${href}")
  if(link MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
    continue()  # another site
  endif()
  set(anchor "")
  if(link MATCHES "^([^#]*)#(.*)$")
    set(page "${CMAKE_MATCH_1}")
    set(anchor "${CMAKE_MATCH_2}")
  else()
    set(page "${link}")
  endif()
  if(page STREQUAL "")
    set(page index.html)
  endif()
  if(NOT EXISTS ${OUT}/html/${page})
    message(FATAL_ERROR "the guide's page links to ${link}, which the reference does not hold")
  endif()
  if(NOT anchor STREQUAL "")
    file(READ ${OUT}/html/${page} target)
    string(FIND "${target}" "id=\"${anchor}\"" by_id)
    string(FIND "${target}" "name=\"${anchor}\"" by_name)
    if(by_id EQUAL -1 AND by_name EQUAL -1)
      message(FATAL_ERROR "the guide's page links to ${link}, and ${page} has no anchor ${anchor}")
    endif()
  endif()
endforeach()

# The public API only: no name the kit keeps to itself (its *_internal.h
# headers and the headers it does not install) appears anywhere in the
# reference. The names tests reach in through are the likeliest to leak.
set(internal_names ConInitForTest ResetDoorState SetParamsForTest StopStatusThreadForTest DetectDesqview DesqviewPresent)
file(GLOB_RECURSE kit_headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/portico/*.h)
foreach(header ${kit_headers})
  if(header IN_LIST PUBLIC_HEADERS)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${header} declarations REGEX "[A-Za-z0-9_]+ForTest[ ]*\\(")
  foreach(line ${declarations})
    string(REGEX MATCHALL "[A-Za-z0-9_]+ForTest" names "${line}")
    list(APPEND internal_names ${names})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES internal_names)
file(GLOB_RECURSE reference_files ${OUT}/html/*.html ${OUT}/html/*.js)
foreach(page ${reference_files})
  file(READ ${page} text)
  foreach(name ${internal_names})
    string(FIND "${text}" "${name}" at)
    if(NOT at EQUAL -1)
      file(RELATIVE_PATH shown ${OUT}/html ${page})
      message(FATAL_ERROR "the reference shows ${name}, which is internal to the kit (in ${shown})")
    endif()
  endforeach()
endforeach()
