# Runs one key script of the manual against the simulated base unit and checks
# that it left every screenshot it names. Called by the manual's build:
#   cmake -DVEX2=... -DBASESIM=... -DSCRIPT=... -DSCENARIO=... -DLANGUAGE=zh|en|none
#         -DSHOTS=<folder for the pictures> -DWORK=<scratch folder> -DSTAMP=<file>
#         [-DCOPY_TO=<more folders for the same pictures>] -P run_shots.cmake
# A fresh flash folder every time, so that no earlier run's files or settings
# change what the screens show. English is chosen on the settings menu first
# (key 5, then 6), as a crew would; "none" leaves the language alone, for a
# script whose screens carry no text and come before the main menu.
cmake_minimum_required(VERSION 3.25)
foreach(var VEX2 BASESIM SCRIPT SCENARIO LANGUAGE SHOTS WORK STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_shots.cmake: ${var} is not set")
  endif()
endforeach()
get_filename_component(name "${SCRIPT}" NAME)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/flash" "${WORK}/xdg-data" "${SHOTS}")
file(READ "${SCRIPT}" body)

string(REGEX MATCHALL "(^|\n)[ \t]*screenshot[ \t]+[^ \t\n#]+" lines "${body}")
set(pictures)
foreach(line IN LISTS lines)
  string(REGEX REPLACE ".*screenshot[ \t]+" "" picture "${line}")
  list(APPEND pictures "${picture}")
  file(REMOVE "${SHOTS}/${picture}")
endforeach()
if(NOT pictures)
  message(FATAL_ERROR "manual: key script ${name} takes no screenshot")
endif()

if(LANGUAGE STREQUAL "en")
  set(body "# English first: settings menu, language, back to the main menu\nwait 500\npress 5 6 enter\n${body}")
elseif(NOT LANGUAGE MATCHES "^(zh|none)$")
  message(FATAL_ERROR "run_shots.cmake: LANGUAGE is zh, en or none, not ${LANGUAGE}")
endif()
file(WRITE "${WORK}/script.keys" "${body}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=VEX2_TRACE --unset=VEX2_FLASH QT_QPA_PLATFORM=offscreen
          "VEX2_BASESIM=${BASESIM}" "XDG_DATA_HOME=${WORK}/xdg-data"
          "${VEX2}" --flash "${WORK}/flash" "--simulate=${SCENARIO}" --fast --key-script "${WORK}/script.keys"
  WORKING_DIRECTORY "${SHOTS}"
  RESULT_VARIABLE result
  OUTPUT_FILE "${WORK}/output.txt"
  ERROR_FILE "${WORK}/output.txt"
  TIMEOUT 600)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "manual: key script ${name} (${LANGUAGE}, scenario ${SCENARIO}) failed: ${result}; "
                      "its output is in ${WORK}/output.txt")
endif()
foreach(picture IN LISTS pictures)
  if(NOT EXISTS "${SHOTS}/${picture}")
    message(FATAL_ERROR "manual: key script ${name} (${LANGUAGE}) did not write ${picture}")
  endif()
endforeach()
foreach(folder IN LISTS COPY_TO)
  file(MAKE_DIRECTORY "${folder}")
  foreach(picture IN LISTS pictures)
    file(COPY_FILE "${SHOTS}/${picture}" "${folder}/${picture}")
  endforeach()
endforeach()
file(TOUCH "${STAMP}")
