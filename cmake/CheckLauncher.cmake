# cmake -DLAUNCHER=<tools/play> -DBUILD_DIR=<build tree> [-DFRAMES=<n>] -P CheckLauncher.cmake
#
# The README's run through the launcher, cut to a few frames: headless, with
# the stand-in and the demo script. It must end 0 with the stand-in serving,
# the script read, the session connected and ended, and no error, failure or
# warning line. Then the online start's failures, each ending the game with
# 1 and its message, and the launcher's refusals: each ends non-zero with its
# reason, before any game starts.

cmake_minimum_required(VERSION 3.25)

if(NOT LAUNCHER OR NOT BUILD_DIR)
  message(FATAL_ERROR "launcher: LAUNCHER and BUILD_DIR must be set")
endif()
if(NOT FRAMES)
  set(FRAMES 60)
endif()

# The game's lock and settings stay inside the build tree, apart from any
# other game running on the machine (one instance per runtime folder).
set(home ${BUILD_DIR}/test-home/launcher)
file(MAKE_DIRECTORY ${home}/runtime)
file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{HOME} ${home})
set(ENV{XDG_RUNTIME_DIR} ${home}/runtime)
set(ENV{TERVOK_DEBUG} 1)
set(ENV{TERVOK_FRAMES} ${FRAMES})
unset(ENV{TERVOK_HEADLESS})
unset(ENV{TERVOK_SCRIPT})
unset(ENV{TERVOK_CAPTURE})
unset(ENV{TERVOK_SOUND_WAV})

set(faults)
execute_process(COMMAND ${LAUNCHER} --build ${BUILD_DIR} --headless --online --script demo.script /start
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
set(output "${out}${err}")
file(WRITE ${home}/run.log "${output}")
if(NOT result EQUAL 0)
  list(APPEND faults "the run ended with ${result}")
endif()
foreach(expected
    "quilm_standin: serving https://127.0.0.1:"
    "CRunScript: \"demo.script\", "
    "CGameStateInit: connected to the online service"
    "CQuilmClient: session ended"
    "CMain: shutdown after ${FRAMES} frames")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    list(APPEND faults "no line with '${expected}'")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]*([Ee][Rr][Rr][Oo][Rr]|[Ff][Aa][Ii][Ll]|[Ww][Aa][Rr][Nn])[^\n]*" bad "${output}")
foreach(line IN LISTS bad)
  list(APPEND faults "diagnostic: ${line}")
endforeach()

# A session the service does not know, and an address where nothing listens:
# INIT says why and the game ends with 1.
set(ENV{TERVOK_HEADLESS} 1)
set(data ${BUILD_DIR}/data)
set(game ${BUILD_DIR}/project/Main/tervok)
execute_process(COMMAND ${BUILD_DIR}/tools/quilm_standin/quilm_standin --data . --run ${game}
    "/connect=https://127.0.0.1:{port}/no-such-session/"
  WORKING_DIRECTORY ${data} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
string(FIND "${out}${err}" "Invalid Session ID" at)
if(NOT result EQUAL 1 OR at EQUAL -1)
  list(APPEND faults "an unknown session ended with ${result}, saying: ${out}${err}")
endif()
string(FIND "${out}${err}" "connect unknown session" at)
if(at EQUAL -1)
  list(APPEND faults "the stand-in logged no connect of the unknown session")
endif()
execute_process(COMMAND ${game} "/connect=https://127.0.0.1:9/no-service/"
  WORKING_DIRECTORY ${data} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
string(FIND "${out}${err}" "Connection Error" at)
if(NOT result EQUAL 1 OR at EQUAL -1)
  list(APPEND faults "an address without a service ended with ${result}, saying: ${out}${err}")
endif()
unset(ENV{TERVOK_HEADLESS})

# Refusals: arguments, expected exit code, expected text.
# Arguments are separated by commas.
set(refusals
  "--build,${BUILD_DIR}/no-such-tree" 1 "no build tree at"
  "--build,${BUILD_DIR},--script,no-such.script" 1 "no run script no-such.script"
  "--build,${BUILD_DIR},--headless,--window" 2 "usage: tools/play"
  "--build,${BUILD_DIR},--frames,10" 2 "unknown option --frames")
list(LENGTH refusals length)
math(EXPR last "${length} - 1")
foreach(i RANGE 0 ${last} 3)
  list(GET refusals ${i} arguments)
  math(EXPR j "${i} + 1")
  list(GET refusals ${j} code)
  math(EXPR j "${i} + 2")
  list(GET refusals ${j} reason)
  string(REPLACE "," ";" arguments "${arguments}")
  execute_process(COMMAND ${LAUNCHER} ${arguments} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  string(FIND "${err}" "${reason}" at)
  if(NOT result EQUAL code OR at EQUAL -1)
    list(APPEND faults "'${arguments}' ended with ${result} (not ${code}), saying: ${err}")
  endif()
endforeach()

list(LENGTH faults count)
foreach(fault IN LISTS faults)
  message("launcher: ${fault}")
endforeach()
if(count GREATER 0)
  message(FATAL_ERROR "launcher: ${count} faults; the run's output is in ${home}/run.log")
endif()
