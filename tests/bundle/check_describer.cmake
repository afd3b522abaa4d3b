# The description writer on tables with two plug-ins whose controls differ:
# each gets a preset resource of its own that sets every one of its
# controls, the shared controls at the preset's values or their defaults,
# the second plug-in's own at its default; a preset that sets a control no
# plug-in has fails with a message naming it.
#   cmake -DCXX=compiler -DSOURCE=tree -DWORK=folder -P check_describer.cmake
foreach(variant good faulty)
  set(flags "")
  if(variant STREQUAL faulty)
    set(flags -DFAULTY_PRESET)
  endif()
  execute_process(COMMAND ${CXX} -std=c++20 -I${SOURCE} ${flags}
      "-DROTARY_DESCRIBE_TABLES=\"tests/bundle/describe-fixture.h\""
      -o ${WORK}/describe-${variant} ${SOURCE}/tools/describe-bundle.cpp
    RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "the writer did not build with the ${variant} fixture")
  endif()
endforeach()

execute_process(COMMAND ${WORK}/describe-good presets ${WORK}/presets.ttl RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "the writer failed on good tables")
endif()
file(READ ${WORK}/presets.ttl text)
string(REGEX MATCHALL "<[^>]+>\n\ta pset:Preset ;\n\tlv2:appliesTo <[^>]+>" resources "${text}")
set(expected "<urn:fixture:plain/presets#wide>\n\ta pset:Preset ;\n\tlv2:appliesTo <urn:fixture:plain>"
             "<urn:fixture:extra/presets#wide>\n\ta pset:Preset ;\n\tlv2:appliesTo <urn:fixture:extra>")
if(NOT resources STREQUAL expected)
  message(FATAL_ERROR "expected one resource per plug-in, got: ${resources}")
endif()
string(FIND "${text}" "<urn:fixture:extra/presets#wide>" second)
string(SUBSTRING "${text}" 0 ${second} first_resource)
string(SUBSTRING "${text}" ${second} -1 second_resource)
# Each resource: how many controls it sets, and the preset's value and a
# default among them.
function(check_resource name text want)
  string(REGEX MATCHALL "lv2:symbol" symbols "${text}")
  list(LENGTH symbols count)
  if(NOT count EQUAL want)
    message(FATAL_ERROR "${name} sets ${count} controls, not every one (${want})")
  endif()
  if(NOT text MATCHES "\"radius\" ;\n\t\tpset:value 0.3\n"
     OR NOT text MATCHES "\"crossover\" ;\n\t\tpset:value 800.0\n")
    message(FATAL_ERROR "${name}: the preset's value or a default is missing")
  endif()
endfunction()
check_resource("the first plug-in's resource" "${first_resource}" 25)
check_resource("the second plug-in's resource" "${second_resource}" 26)
if(NOT second_resource MATCHES "\"growl\" ;\n\t\tpset:value 0.25\n" OR first_resource MATCHES "growl")
  message(FATAL_ERROR "the second plug-in's own control is not at its default in its resource alone")
endif()

execute_process(COMMAND ${WORK}/describe-faulty presets ${WORK}/faulty.ttl
  RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status OR NOT error MATCHES "faulty sets warp")
  message(FATAL_ERROR "a preset with an unknown control was not refused by name (status ${status}): ${error}")
endif()
if(EXISTS ${WORK}/faulty.ttl)
  message(FATAL_ERROR "a refused preset file was written")
endif()
message(STATUS "description writer: one resource per control set, every control set, faults refused")
