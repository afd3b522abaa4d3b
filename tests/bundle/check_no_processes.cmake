# A plug-in lives in the host's process and must not start processes of its
# own: the library may reference none of the calls that do. With
# -DNO_THREADS=ON (the window's library, which the host drives from its own
# thread) it may start no thread either.
foreach(tool NM LIBRARY)
  if(NOT ${tool})
    message(FATAL_ERROR "check_no_processes.cmake needs -D${tool}=...")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(findings "")
string(REGEX MATCHALL "[^\n]+" lines "${undefined}")
foreach(line ${lines})
  string(REGEX REPLACE "^ *[A-Za-z] +" "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  if(name MATCHES "^(fork|vfork|posix_spawnp?|system|popen|exec[lv]p?e?)$")
    list(APPEND findings "references ${name}")
  endif()
  if(NO_THREADS AND name MATCHES "^(pthread_create|thrd_create)$")
    list(APPEND findings "references ${name}")
  endif()
endforeach()

if(findings)
  string(REPLACE ";" "; " findings "${findings}")
  message(FATAL_ERROR "${LIBRARY}: ${findings}")
endif()
message(STATUS "no process calls in ${LIBRARY}")
