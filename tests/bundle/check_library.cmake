# The plug-in library as a host's dynamic loader sees it: it must export
# lv2_descriptor and nothing else, and need no library beyond the C and C++
# runtimes, libm and the dynamic loader, which every host already has loaded.
# With -DEXPORT=lv2ui_descriptor -DEXTRA_NEEDED=libX11.so.6;libcairo.so.2 the
# window's library: its one export, and Xlib and cairo besides, no toolkit.
cmake_policy(SET CMP0057 NEW)
if(NOT DEFINED EXPORT)
  set(EXPORT lv2_descriptor)
endif()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL "${EXPORT}")
  message(FATAL_ERROR "exported symbols: '${names}', expected only ${EXPORT}")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
# On AArch64 the stack protector's canary, __stack_chk_guard, lives in the
# dynamic loader, which every dynamically linked host has loaded too.
set(allowed libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 ld-linux-aarch64.so.1 ld-linux-x86-64.so.2
  ${EXTRA_NEEDED})
foreach(entry ${needed})
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${entry}")
  if(NOT lib IN_LIST allowed)
    message(FATAL_ERROR "${LIBRARY} needs ${lib}")
  endif()
endforeach()
message(STATUS "exports: ${names}; needs: ${needed}")
