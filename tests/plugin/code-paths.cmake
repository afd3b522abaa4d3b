# Renders the same scenario through the plug-in PLUGIN (classic or studio)
# on the baseline and the LEVEL (x86-64-v3) code path of this build, and
# demands the same bits. Skipped (the test's skip expression matches the
# renderer's message) where the processor cannot run the second path.
execute_process(COMMAND ${RENDER} ${PLUGIN} ${WORK}/path-${PLUGIN}-${LEVEL}.raw ${LEVEL}
  RESULT_VARIABLE rc ERROR_VARIABLE message)
if(rc EQUAL 77)
  # Read as GoogleTest's skips are by the test command's summary.
  message("${PLUGIN}: Skipped\n${message}")
  return()
elseif(NOT rc EQUAL 0)
  message(FATAL_ERROR "render on the ${LEVEL} path failed: ${message}")
endif()
execute_process(COMMAND ${RENDER} ${PLUGIN} ${WORK}/path-${PLUGIN}-baseline.raw baseline RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "render on the baseline path failed")
endif()
execute_process(COMMAND ${RENDER} --compare --identical ${WORK}/path-${PLUGIN}-baseline.raw
                        ${WORK}/path-${PLUGIN}-${LEVEL}.raw RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the code paths render different bits")
endif()
