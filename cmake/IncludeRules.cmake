# Which folder may include which (ARCHITECTURE.md): each folder includes its
# own headers and those of the folders listed for it, never one above it.
# Run as a test: cmake -DSOURCE_DIR=<top> -P IncludeRules.cmake
cmake_minimum_required(VERSION 3.25)
set(rules
  "orven/ui|"
  "orven/profiles|ui platform/core resources"
  "orven/control|profiles ui platform/core"
  "orven/sftp|control profiles ui platform/core platform/ssh"
  "orven/transfer|sftp control profiles ui platform/core platform/ssh"
  "orven/listing|transfer sftp control profiles ui platform/core"
  "orven/dialogs|listing transfer sftp control profiles ui platform/core platform/ui resources"
  "orven/shell|dialogs listing transfer sftp control profiles ui platform/core platform/ui resources"
  "talma/layers|platform/core platform/ssh"
  "talma/transfer|platform/core"
  "talma/screen|platform/core platform/ui resources"
  "talma/emulation|screen platform/core platform/ui resources"
  "talma/sites|platform/core platform/ssh platform/ui resources"
  "talma/about|platform/core platform/ui resources"
  "talma/shell|sites about transfer emulation screen layers platform/core platform/ui resources"
  "emulations/common|emulation"
  "emulations/vt100|common emulation"
  "emulations/xterm|common emulation"
  "platform/core|"
  "platform/ssh|platform/core"
  "platform/ui|platform/core")

set(faults "")
set(known "")
foreach(rule ${rules})
  string(REGEX MATCH "^[^|]+" folder "${rule}")
  list(APPEND known "${folder}")
endforeach()
# A new library folder needs its rule here (and its place in ARCHITECTURE.md).
file(GLOB folders LIST_DIRECTORIES true "${SOURCE_DIR}/talma/*" "${SOURCE_DIR}/orven/*"
     "${SOURCE_DIR}/platform/*" "${SOURCE_DIR}/emulations/*")
foreach(dir ${folders})
  file(RELATIVE_PATH folder "${SOURCE_DIR}" "${dir}")
  file(GLOB code "${dir}/*.cpp")
  if(IS_DIRECTORY "${dir}" AND code AND NOT folder MATCHES "/(tests|resources)$"
     AND NOT folder IN_LIST known)
    string(APPEND faults "${folder}: no include rule in cmake/IncludeRules.cmake\n")
  endif()
endforeach()
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(LENGTH parts n)
  set(allowed "")
  if(n GREATER 1)
    list(GET parts 1 allowedText)
    separate_arguments(allowed UNIX_COMMAND "${allowedText}")
  endif()
  # A folder's own prefix: "platform/core" for the platform, else its last part.
  if(folder MATCHES "^platform/")
    list(APPEND allowed "${folder}")
  else()
    get_filename_component(own "${folder}" NAME)
    list(APPEND allowed "${own}")
  endif()
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
      string(REGEX MATCH "^[^/]+" prefix "${header}")
      if(prefix STREQUAL "platform")
        string(REGEX MATCH "^platform/[^/]+" prefix "${header}")
      endif()
      if(NOT prefix IN_LIST allowed)
        file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
        string(APPEND faults "${where}: \"${header}\" is not below ${folder}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "include rules broken:\n${faults}")
endif()
message(STATUS "include rules kept")
