# cmake -DREADME=<file> -DCI_RUN=<.ci/run> -P CheckReadmeCommands.cmake [-DEXPECT_FAULTS=<n>]
#
# The README's two set-up commands are one line each, starting with
# "apt-get": the run, and the test command that .ci/run finds with its own
# grep pattern and runs. Fails when
#   - .ci/run holds no such pattern, or no line of the README matches it
#     (grep itself decides, as in .ci/run);
#   - there is no run command beside the test command;
#   - the run command installs a package the test command leaves out (both
#     must work on a fresh machine).
# With EXPECT_FAULTS, succeeds only when exactly that many are found (the
# check's own tests run it on small fixture READMEs).

cmake_minimum_required(VERSION 3.25)

foreach(input README CI_RUN)
  if(NOT ${input} OR NOT EXISTS ${${input}})
    message(FATAL_ERROR "readme: ${input} not set or missing: '${${input}}'")
  endif()
endforeach()

set(faults)
set(test_line)
file(STRINGS ${CI_RUN} ci_lines REGEX "grep -E '[^']+' README.md")
if(NOT ci_lines)
  list(APPEND faults "${CI_RUN} greps README.md with no pattern")
else()
  list(GET ci_lines 0 ci_line)
  string(REGEX MATCH "grep -E '([^']+)'" _ "${ci_line}")
  set(pattern "${CMAKE_MATCH_1}")
  find_program(GREP grep REQUIRED)
  execute_process(COMMAND ${GREP} -E "${pattern}" ${README} OUTPUT_VARIABLE matched RESULT_VARIABLE grep_result)
  string(REGEX MATCH "^[^\n]+" test_line "${matched}")
  if(NOT grep_result EQUAL 0 OR NOT test_line)
    list(APPEND faults "no line of ${README} matches .ci/run's pattern '${pattern}'")
  endif()
endif()

# The packages of one "apt-get ... install -y PACKAGES && ..." line.
function(readme_packages line out)
  string(REGEX MATCH "apt-get install -y ([^&]+)" _ "${line}")
  string(STRIP "${CMAKE_MATCH_1}" packages)
  separate_arguments(packages UNIX_COMMAND "${packages}")
  set(${out} ${packages} PARENT_SCOPE)
endfunction()

set(run_line)
file(STRINGS ${README} apt_lines REGEX "^apt-get ")
foreach(line IN LISTS apt_lines)
  if(NOT line STREQUAL test_line)
    set(run_line "${line}")
    break()
  endif()
endforeach()
if(NOT run_line)
  list(APPEND faults "no run command (a line starting with apt-get) beside the test command")
elseif(test_line)
  readme_packages("${run_line}" run_packages)
  readme_packages("${test_line}" test_packages)
  if(NOT run_packages)
    list(APPEND faults "the run command installs no packages")
  endif()
  foreach(package IN LISTS run_packages)
    if(NOT package IN_LIST test_packages)
      list(APPEND faults "the run command installs ${package}, the test command does not")
    endif()
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ReportFindings.cmake)
report_findings(readme faults "${faults}" "${EXPECT_FAULTS}")
