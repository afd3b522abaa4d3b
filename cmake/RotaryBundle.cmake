# The LV2 bundle, generated: every URI, binary name and version number is
# written once, in the top-level CMakeLists.txt, each port and preset once,
# in plugin/ControlTable.h and plugin/Presets.h. They reach the Turtle
# through configure_file placeholders and, at build time, the description
# writer (tools/describe-bundle.cpp, built for the build machine also in a
# cross build), and the C++ through one generated header
# (plugin/Identity.h.in) with the list of the bundle's plug-ins.
#
#   rotary_plugin(ID id DESIGN type NICK nick NAME name LABEL label
#                 COMMENT text SUMMARY text COLOR colour [PORTS list]
#                 KNOBS symbol...)
#     One plug-in of the bundle, the one call that adds it everywhere:
#     - its code, the object library ID_objects (C identifier of ID), which
#       instantiates the entry (plugin/PluginEntry.cpp.in) over the design
#       `type` of dsp/designs/type.h and the port list `list` of
#       plugin/ControlTable.h (default kCabinetPorts); test programs link it
#       and reach the plug-in as pluginDescriptor<type>(); with
#       ROTARY_X86_64_V3_PATH, also ID_objects_x86_64_v3, the same entry
#       built for x86-64-v3 (plugin/PluginEntryX86_64V3.cpp.in), reached as
#       pluginDescriptor<type, CodePath::X86_64V3>();
#     - its library ID.so in the bundle, exporting lv2_descriptor alone
#       (plugin/Lv2Export.cpp);
#     - its description ID.ttl from bundle/rotary.ttl.in, its ports written
#       from the port list, and its manifest entry from
#       bundle/plugin-entry.ttl.in, which also points at its pedal face;
#     - its pedal face modgui-ID.ttl with the panel colour COLOR and a knob
#       for each control of KNOBS, in that order (added by
#       rotary_modgui_faces, cmake/RotaryModgui.cmake);
#     - its row in the list of plug-ins (ROTARY_PLUGIN_LIST in
#       plugin/Identity.h), from which the typed tests, the benchmarks, the
#       fuzzers and the renderer take every plug-in.
#     NICK is its short name on command lines and in test names (classic);
#     LABEL the name a pedalboard shows, at most 16 characters; SUMMARY one
#     line for the renderer's help. NAME, COMMENT and SUMMARY become Turtle
#     and C strings, so they hold no double quote. The global property
#     ROTARY_PLUGIN_LIBRARIES lists every library target; each keeps
#     ROTARY_PLUGIN_DESIGN, ROTARY_PLUGIN_OBJECTS (the baseline's) and
#     ROTARY_PLUGIN_PATH_OBJECTS (the other paths', maybe none) as target
#     properties. A program that links several plug-ins' objects links every
#     baseline's before any other path's (see the x86-64-v3 entry).
#   rotary_bundle()
#     Writes the header with the list, the presets and the manifest; call
#     it after the last rotary_plugin.
#
# Placeholders: in every template @ROTARY_PROJECT_URI@, @PROJECT_VERSION_MINOR@,
# @PROJECT_VERSION_PATCH@; in the description and the plug-in entry
# @PLUGIN_ID@, @PLUGIN_URI@, @PLUGIN_NAME@, @PLUGIN_LABEL@, @PLUGIN_COMMENT@
# and @PLUGIN_BINARY@ (the library's file name); the description writer
# fills the lines @PLUGIN_PORTS@ (and the window's @UI_NOTIFICATIONS@) and
# @PRESET_ENTRIES@.
#
# Expects ROTARY_BUNDLE_DIR, the bundle in the build tree; it is installed
# as a whole (top-level CMakeLists.txt).

set(ROTARY_BUNDLE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/bundle)
set(ROTARY_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
set(ROTARY_BUNDLE_TEMPLATE_DIR ${CMAKE_BINARY_DIR}/bundle-templates)

# Users of the generated header link this.
add_library(rotary_identity INTERFACE)
target_include_directories(rotary_identity INTERFACE ${ROTARY_GENERATED_INCLUDE_DIR})

# The description writer runs on the build machine, so a cross build
# compiles it with the build machine's compiler.
if(CMAKE_CROSSCOMPILING)
  find_program(ROTARY_BUILD_MACHINE_CXX NAMES c++ g++ clang++ REQUIRED)
else()
  set(ROTARY_BUILD_MACHINE_CXX ${CMAKE_CXX_COMPILER})
endif()
set(ROTARY_DESCRIBER ${CMAKE_BINARY_DIR}/describe-bundle)
set(ROTARY_DESCRIBER_SOURCES ${PROJECT_SOURCE_DIR}/tools/describe-bundle.cpp
  ${PROJECT_SOURCE_DIR}/plugin/ControlTable.h ${PROJECT_SOURCE_DIR}/plugin/Preset.h
  ${PROJECT_SOURCE_DIR}/plugin/Presets.h
  ${ROTARY_GENERATED_INCLUDE_DIR}/plugin/Identity.h)
add_custom_command(OUTPUT ${ROTARY_DESCRIBER}
  COMMAND ${ROTARY_BUILD_MACHINE_CXX} -std=c++20 -O1 -Wall -Wextra -I${PROJECT_SOURCE_DIR}
          -I${ROTARY_GENERATED_INCLUDE_DIR} -o ${ROTARY_DESCRIBER} ${PROJECT_SOURCE_DIR}/tools/describe-bundle.cpp
  DEPENDS ${ROTARY_DESCRIBER_SOURCES}
  COMMENT "Building the bundle's description writer for the build machine"
  VERBATIM)

# Configures a template of bundle/ into the bundle.
function(_rotary_bundle_file template output)
  configure_file(${ROTARY_BUNDLE_SOURCE_DIR}/${template} ${ROTARY_BUNDLE_DIR}/${output} @ONLY)
  set_property(GLOBAL APPEND PROPERTY ROTARY_BUNDLE_FILES ${ROTARY_BUNDLE_DIR}/${output})
endfunction()

# A file of the bundle that the description writer makes from a configured
# template: `describe-bundle ARGS... [TEMPLATE] OUTPUT`.
function(_rotary_described output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEMPLATE" "ARGS")
  set(path ${ROTARY_BUNDLE_DIR}/${output})
  add_custom_command(OUTPUT ${path}
    COMMAND ${ROTARY_DESCRIBER} ${arg_ARGS} ${arg_TEMPLATE} ${path}
    DEPENDS ${ROTARY_DESCRIBER} ${arg_TEMPLATE}
    COMMENT "Writing ${output} of the bundle"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ROTARY_BUNDLE_FILES ${path})
  set_property(GLOBAL APPEND PROPERTY ROTARY_DESCRIBED_FILES ${path})
endfunction()

function(_rotary_manifest_entry template)
  # Read rather than configured, so CMake is told to re-run when it changes.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${ROTARY_BUNDLE_SOURCE_DIR}/${template})
  file(READ ${ROTARY_BUNDLE_SOURCE_DIR}/${template} entry)
  string(CONFIGURE "${entry}" entry @ONLY)
  set_property(GLOBAL APPEND_STRING PROPERTY ROTARY_MANIFEST_ENTRIES "\n${entry}")
endfunction()

function(rotary_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ID;DESIGN;NICK;NAME;LABEL;COMMENT;SUMMARY;COLOR;PORTS" "KNOBS")
  foreach(key ID DESIGN NICK NAME LABEL COMMENT SUMMARY COLOR KNOBS)
    if(NOT arg_${key})
      message(FATAL_ERROR "rotary_plugin: ${key} missing")
    endif()
  endforeach()
  if(NOT arg_PORTS)
    set(arg_PORTS kCabinetPorts)
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/dsp/designs/${arg_DESIGN}.h)
    message(FATAL_ERROR "rotary_plugin: no design header dsp/designs/${arg_DESIGN}.h")
  endif()
  string(LENGTH "${arg_LABEL}" label_length)
  if(label_length GREATER 16)
    message(FATAL_ERROR "rotary_plugin: label '${arg_LABEL}' is longer than 16 characters")
  endif()
  foreach(key NAME COMMENT SUMMARY)
    if(arg_${key} MATCHES "[\"\\\\]")
      message(FATAL_ERROR "rotary_plugin: ${key} holds a double quote or a backslash")
    endif()
  endforeach()
  set(PLUGIN_ID ${arg_ID})
  set(PLUGIN_DESIGN ${arg_DESIGN})
  set(PLUGIN_PORTS ${arg_PORTS})
  set(PLUGIN_URI ${ROTARY_PROJECT_URI}/plugins/${arg_ID})
  set(PLUGIN_NAME ${arg_NAME})
  set(PLUGIN_LABEL ${arg_LABEL})
  set(PLUGIN_COMMENT ${arg_COMMENT})
  set(PLUGIN_BINARY ${arg_ID}${CMAKE_SHARED_MODULE_SUFFIX})
  set(PLUGIN_UI_URI ${PLUGIN_URI}${ROTARY_UI_URI_SUFFIX})

  # The code, compiled once: linked into the library and, for white-box
  # tests, straight into test programs, which link every plug-in's.
  string(MAKE_C_IDENTIFIER ${PLUGIN_ID} stem)
  set(objects ${stem}_objects)
  set(entry ${ROTARY_GENERATED_INCLUDE_DIR}/plugin/${PLUGIN_ID}-entry.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/plugin/PluginEntry.cpp.in ${entry} @ONLY)
  add_library(${objects} OBJECT ${entry})
  target_include_directories(${objects} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${objects} PUBLIC lv2_headers rotary_identity)
  set(path_objects "")
  if(ROTARY_X86_64_V3_PATH)
    set(path_objects ${objects}_x86_64_v3)
    set(path_entry ${ROTARY_GENERATED_INCLUDE_DIR}/plugin/${PLUGIN_ID}-entry-x86-64-v3.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/plugin/PluginEntryX86_64V3.cpp.in ${path_entry} @ONLY)
    add_library(${path_objects} OBJECT ${path_entry})
    target_compile_options(${path_objects} PRIVATE ${ROTARY_X86_64_V3_FLAGS})
    target_link_libraries(${path_objects} PUBLIC ${objects})
  endif()
  set_target_properties(${objects} ${path_objects} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  set(target ${PLUGIN_ID})
  add_library(${target} MODULE ${PROJECT_SOURCE_DIR}/plugin/Lv2Export.cpp)
  target_compile_definitions(${target} PRIVATE ROTARY_PLUGIN_DESIGN=${PLUGIN_DESIGN})
  # The objects bring the include folders and the LV2 headers along.
  target_link_libraries(${target} PRIVATE ${objects} ${path_objects})
  set_target_properties(${target} PROPERTIES
    ROTARY_PLUGIN_DESIGN ${PLUGIN_DESIGN}
    ROTARY_PLUGIN_OBJECTS ${objects}
    ROTARY_PLUGIN_PATH_OBJECTS "${path_objects}")
  set_property(GLOBAL APPEND PROPERTY ROTARY_PLUGIN_LIBRARIES ${target})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${target}
    SUFFIX ${CMAKE_SHARED_MODULE_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${ROTARY_BUNDLE_DIR}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/plugin/exports.map)
  # Hidden visibility still lets template instantiations from the C++ runtime
  # leak out as weak symbols; the version script exports lv2_descriptor alone.
  target_link_options(${target} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/plugin/exports.map)
  # A sanitized library leaves the sanitizer runtime to the host program that
  # loads it, so only the plain build can insist on resolving everything.
  if(NOT ROTARY_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()

  # The description: the template configured here, its ports written at
  # build time. The placeholder of the ports survives configure_file.
  set(PLUGIN_PORTS_LINE "@PLUGIN_PORTS@")
  set(UI_NOTIFICATIONS_LINE "@UI_NOTIFICATIONS@")
  file(READ ${ROTARY_BUNDLE_SOURCE_DIR}/rotary.ttl.in description)
  string(REPLACE "@PLUGIN_PORTS@" "@PLUGIN_PORTS_LINE@" description "${description}")
  string(REPLACE "@UI_NOTIFICATIONS@" "@UI_NOTIFICATIONS_LINE@" description "${description}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${ROTARY_BUNDLE_SOURCE_DIR}/rotary.ttl.in)
  file(CONFIGURE OUTPUT ${ROTARY_BUNDLE_TEMPLATE_DIR}/${PLUGIN_ID}.ttl.in CONTENT "${description}" @ONLY)
  _rotary_described(${PLUGIN_ID}.ttl ARGS ports ${PLUGIN_ID}
                    TEMPLATE ${ROTARY_BUNDLE_TEMPLATE_DIR}/${PLUGIN_ID}.ttl.in)
  # Read by rotary_modgui, so the face carries the same names.
  set(PLUGIN_COLOR ${arg_COLOR})
  set(PLUGIN_NICK ${arg_NICK})
  set(PLUGIN_KNOBS ${arg_KNOBS})
  foreach(key URI NAME LABEL COLOR NICK KNOBS)
    set(value ${PLUGIN_${key}})
    set_property(GLOBAL PROPERTY ROTARY_PLUGIN_${PLUGIN_ID}_${key} "${value}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ROTARY_PLUGIN_IDS ${PLUGIN_ID})
  _rotary_manifest_entry(plugin-entry.ttl.in)

  # rotary -> ROTARY_URI, rotary-studio -> ROTARY_STUDIO_URI
  string(TOUPPER ${stem}_URI macro)
  set_property(GLOBAL APPEND_STRING PROPERTY ROTARY_URI_DEFINES "#define ${macro} \"${PLUGIN_URI}\"\n")
  set_property(GLOBAL APPEND PROPERTY ROTARY_PLUGIN_ROWS
    "X(${PLUGIN_DESIGN}, ${PLUGIN_PORTS}, \"${PLUGIN_ID}\", \"${arg_NICK}\", ${macro}, \"${PLUGIN_NAME}\", \"${PLUGIN_LABEL}\", \"${PLUGIN_BINARY}\", \"${arg_SUMMARY}\")")
  set_property(GLOBAL APPEND_STRING PROPERTY ROTARY_DESIGN_INCLUDES "#include \"dsp/designs/${PLUGIN_DESIGN}.h\"\n")
endfunction()

function(rotary_bundle)
  get_property(ROTARY_MANIFEST_ENTRIES GLOBAL PROPERTY ROTARY_MANIFEST_ENTRIES)
  get_property(ROTARY_URI_DEFINES GLOBAL PROPERTY ROTARY_URI_DEFINES)
  get_property(ROTARY_DESIGN_INCLUDES GLOBAL PROPERTY ROTARY_DESIGN_INCLUDES)
  string(REGEX REPLACE "^\n" "" ROTARY_MANIFEST_ENTRIES "${ROTARY_MANIFEST_ENTRIES}")
  string(REGEX REPLACE "\n$" "" ROTARY_MANIFEST_ENTRIES "${ROTARY_MANIFEST_ENTRIES}")
  string(REGEX REPLACE "\n$" "" ROTARY_URI_DEFINES "${ROTARY_URI_DEFINES}")
  string(REGEX REPLACE "\n$" "" ROTARY_DESIGN_INCLUDES "${ROTARY_DESIGN_INCLUDES}")
  get_property(rows GLOBAL PROPERTY ROTARY_PLUGIN_ROWS)
  list(JOIN rows " SEP \\\n    " ROTARY_PLUGIN_ROWS)
  configure_file(${PROJECT_SOURCE_DIR}/plugin/Identity.h.in
                 ${ROTARY_GENERATED_INCLUDE_DIR}/plugin/Identity.h @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/plugin/Designs.h.in
                 ${ROTARY_GENERATED_INCLUDE_DIR}/plugin/Designs.h @ONLY)

  _rotary_described(presets.ttl ARGS presets)
  set(PRESET_ENTRIES_LINE "@PRESET_ENTRIES@")
  file(READ ${ROTARY_BUNDLE_SOURCE_DIR}/manifest.ttl.in manifest)
  string(REPLACE "@PRESET_ENTRIES@" "@PRESET_ENTRIES_LINE@" manifest "${manifest}")
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${ROTARY_BUNDLE_SOURCE_DIR}/manifest.ttl.in)
  file(CONFIGURE OUTPUT ${ROTARY_BUNDLE_TEMPLATE_DIR}/manifest.ttl.in CONTENT "${manifest}" @ONLY)
  _rotary_described(manifest.ttl ARGS manifest TEMPLATE ${ROTARY_BUNDLE_TEMPLATE_DIR}/manifest.ttl.in)

  # Every library brings its bundle's description along.
  get_property(described GLOBAL PROPERTY ROTARY_DESCRIBED_FILES)
  add_custom_target(rotary_description ALL DEPENDS ${described})
  get_property(libraries GLOBAL PROPERTY ROTARY_PLUGIN_LIBRARIES)
  foreach(library ${libraries})
    add_dependencies(${library} rotary_description)
  endforeach()
endfunction()
