# The two code paths of an x86-64 plug-in library, read back from its
# disassembly: every function of the x86-64-v3 path (in NAMESPACE) may use
# the level's instructions, and some must, or its flags did not reach it;
# every other function must run on a baseline processor, which no VEX
# instruction (AVX, FMA, their moves) and no BMI one does. A function both
# paths instantiate that the linker merged into the copy built for the
# level would show up here.
cmake_policy(SET CMP0057 NEW)
foreach(var OBJDUMP LIBRARY NAMESPACE)
  if(NOT ${var})
    message(FATAL_ERROR "check_code_paths.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")

set(function "")
set(level_functions 0)
set(level_instructions 0)
set(findings "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-f]+ <([^>]+)>:$")
    set(function ${CMAKE_MATCH_1})
    string(LENGTH "${NAMESPACE}" length)
    # The mangled name holds the namespace as <length><name>.
    string(FIND "${function}" "${length}${NAMESPACE}" at)
    if(at GREATER -1)
      set(on_level TRUE)
      math(EXPR level_functions "${level_functions} + 1")
    else()
      set(on_level FALSE)
    endif()
  elseif(line MATCHES "^ +[0-9a-f]+:\t([a-z0-9]+)")
    set(mnemonic ${CMAKE_MATCH_1})
    if(mnemonic MATCHES "^(v[a-z0-9]+|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)$"
       AND NOT mnemonic MATCHES "^verw$")
      if(on_level)
        math(EXPR level_instructions "${level_instructions} + 1")
      elseif(NOT "${function}" IN_LIST findings)
        list(APPEND findings "${function}")
      endif()
    endif()
  endif()
endforeach()

if(level_functions EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: no function of the ${NAMESPACE} path (is it stripped?)")
endif()
if(level_instructions EQUAL 0)
  message(FATAL_ERROR "${LIBRARY}: the ${level_functions} functions of ${NAMESPACE} use no instruction of the level")
endif()
if(findings)
  string(REPLACE ";" "\n  " findings "${findings}")
  message(FATAL_ERROR "${LIBRARY}: functions outside ${NAMESPACE} that a baseline processor cannot run:\n  ${findings}")
endif()
message(STATUS "${LIBRARY}: ${level_instructions} instructions of the level in ${level_functions} functions of ${NAMESPACE}, none elsewhere")
