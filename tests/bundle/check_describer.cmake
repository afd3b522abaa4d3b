# The description writer on tables with two plug-ins whose controls differ:
# each gets a preset resource of its own that sets every one of its
# controls, the shared controls at the preset's values or their defaults,
# the second plug-in's own at its default; a preset that sets a control no
# plug-in has fails with a message naming it. The pedal face: the knobs in
# rows of three, a shorter row first, captioned with the short names, and
# the face's port list every control the template shows, in its order; a
# knob that is no continuous control or listed twice, a control shown twice,
# the host's bypass, or one the template names that the plug-in lacks fails
# by name, writing nothing.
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
check_resource("the second plug-in's resource" "${second_resource}" 27)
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

# A face template with a switch before the knobs and a jack, whose symbol
# is the web interface's to fill.
file(WRITE ${WORK}/face-icon.html "<div style=\"--rows: @FACE_KNOB_ROWS@;\">\n"
  "<div mod-role=\"input-control-port\" mod-port-symbol=\"reflections\" mod-widget=\"switch\"></div>\n"
  "<div class=\"knobs\">\n@FACE_KNOBS@\n</div>\n"
  "{{#effect.ports.audio.input}}<div mod-role=\"input-audio-port\" mod-port-symbol=\"{{symbol}}\"></div>{{/effect.ports.audio.input}}\n"
  "</div>\n")
file(WRITE ${WORK}/face-gui.ttl.in "<urn:fixture:extra> modgui:gui [ modgui:port @FACE_PORTS@ ] .\n")
set(face_outputs ${WORK}/face.html ${WORK}/face.ttl)
file(REMOVE ${face_outputs})
execute_process(COMMAND ${WORK}/describe-good face extra ${WORK}/face-icon.html ${WORK}/face-gui.ttl.in
    ${face_outputs} growl hornDepth drumDepth micAngle
  RESULT_VARIABLE status ERROR_VARIABLE error)
if(status)
  message(FATAL_ERROR "the writer failed on a good face: ${error}")
endif()
file(READ ${WORK}/face.html icon)
file(READ ${WORK}/face.ttl gui)
string(REGEX MATCHALL "<div class=\"rotary-knob-row\">|mod-port-symbol=\"[a-zA-Z]+\"|rotary-caption\">[^<]*" knobs "${icon}")
set(expected "mod-port-symbol=\"reflections\"" "<div class=\"rotary-knob-row\">" "mod-port-symbol=\"growl\""
  "rotary-caption\">Growl" "<div class=\"rotary-knob-row\">" "mod-port-symbol=\"hornDepth\""
  "rotary-caption\">Horn depth" "mod-port-symbol=\"drumDepth\"" "rotary-caption\">Drum depth"
  "mod-port-symbol=\"micAngle\"" "rotary-caption\">Mic angle")
if(NOT knobs STREQUAL expected OR NOT icon MATCHES "--rows: 2;" OR NOT icon MATCHES "mod-port-symbol=\"{{symbol}}\"")
  message(FATAL_ERROR "the face's knobs are not in rows of three with the shorter first, captioned with the short "
                      "names, or the rows or the jack are wrong: ${icon}")
endif()
string(REGEX MATCHALL "lv2:index [0-9]+ ;\n\t\t\tlv2:symbol \"[a-zA-Z]+\" ;\n\t\t\tlv2:name \"[^\"]+\"" ports "${gui}")
set(expected)
set(index 0)
foreach(entry "reflections;Reflections" "growl;Growl" "hornDepth;Horn depth" "drumDepth;Drum depth"
              "micAngle;Mic angle")
  list(GET entry 0 symbol)
  list(GET entry 1 name)
  list(APPEND expected "lv2:index ${index} ;\n\t\t\tlv2:symbol \"${symbol}\" ;\n\t\t\tlv2:name \"${name}\"")
  math(EXPR index "${index} + 1")
endforeach()
if(NOT ports STREQUAL expected)
  message(FATAL_ERROR "the face's port list is not every control the template shows, in its order: ${gui}")
endif()

# Faces refused: the arguments' knobs (and a template naming a control the
# plug-in lacks), and the message that must name the fault.
file(WRITE ${WORK}/face-stranger.html "<div mod-port-symbol=\"wobble\"></div>\n@FACE_KNOB_ROWS@ @FACE_KNOBS@\n")
file(WRITE ${WORK}/face-host.html "<div mod-port-symbol=\"enabled\"></div>\n@FACE_KNOB_ROWS@ @FACE_KNOBS@\n")
file(WRITE ${WORK}/face-twice.html "<div mod-port-symbol=\"reflections\"></div><div mod-port-symbol=\"reflections\"></div>\n"
  "@FACE_KNOB_ROWS@ @FACE_KNOBS@\n")
foreach(case "face-icon.html|speed|speed takes steps" "face-icon.html|warp|no control input warp"
             "face-icon.html|level,growl,level|knob level listed twice"
             "face-icon.html|reflections|reflections takes steps"
             "face-twice.html|level|shows reflections twice"
             "face-host.html|level|shows enabled, the host's \\(lv2:enabled\\)"
             "face-stranger.html|level|no control input wobble")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 template)
  list(GET case 1 arguments)
  list(GET case 2 message)
  string(REPLACE "," ";" arguments "${arguments}")
  file(REMOVE ${face_outputs})
  execute_process(COMMAND ${WORK}/describe-good face extra ${WORK}/${template} ${WORK}/face-gui.ttl.in
      ${face_outputs} ${arguments}
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status OR NOT error MATCHES "${message}")
    message(FATAL_ERROR "a faulty face (${template}, knobs ${arguments}) was not refused with '${message}' "
                        "(status ${status}): ${error}")
  endif()
  foreach(output ${face_outputs})
    if(EXISTS ${output})
      message(FATAL_ERROR "a refused face wrote ${output}")
    endif()
  endforeach()
endforeach()
message(STATUS "description writer: one resource per control set, every control set, the face's knobs and "
               "port list, faults refused")
