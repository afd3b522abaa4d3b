# Renders the same scenario through the plug-in PLUGIN (classic or studio)
# with the build machine's renderer on its code path NATIVE_PATH and with
# the target's renderer under the emulator, then compares the two. A native
# path the build machine cannot run is skipped (the test's skip expression
# matches the renderer's message). Each test writes files of its own, as the
# tests of one plug-in run side by side.
execute_process(COMMAND ${NATIVE} ${PLUGIN} ${WORK}/native-${PLUGIN}-${NATIVE_PATH}.raw ${NATIVE_PATH}
  RESULT_VARIABLE rc ERROR_VARIABLE message)
if(rc EQUAL 77)
  # Read as GoogleTest's skips are by the test command's summary.
  message("${PLUGIN}: Skipped\n${message}")
  return()
elseif(NOT rc EQUAL 0)
  message(FATAL_ERROR "native render failed: ${message}")
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${TARGET} ${PLUGIN} ${WORK}/target-${PLUGIN}-${NATIVE_PATH}.raw RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "emulated render failed")
endif()
execute_process(COMMAND ${NATIVE} --compare ${WORK}/native-${PLUGIN}-${NATIVE_PATH}.raw ${WORK}/target-${PLUGIN}-${NATIVE_PATH}.raw
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "renders differ beyond the bound")
endif()
