# The LV2 bundle, generated: every URI, binary name and version number is
# written once, in the top-level CMakeLists.txt, and reaches the Turtle
# through configure_file placeholders and the C++ through one generated
# header (plugin/Identity.h.in).
#
#   rotary_plugin_library(TARGET DESCRIPTOR function OBJECTS objects INSTANCE type)
#     Puts the MODULE library TARGET, built from the object library
#     `objects`, into the bundle as TARGET.so, exporting lv2_descriptor alone
#     (plugin/Lv2Export.cpp), which hands out the descriptor that `function`
#     returns (declared in plugin/RotaryPlugin.h); `type` is the instance
#     behind its handles. The global property ROTARY_PLUGIN_LIBRARIES lists
#     every such TARGET; each keeps the three as the target properties
#     ROTARY_PLUGIN_DESCRIPTOR, ROTARY_PLUGIN_OBJECTS and
#     ROTARY_PLUGIN_INSTANCE, for other programs built around the same entry
#     point (the fuzzers).
#   rotary_plugin_description(ID id URI uri NAME name LABEL label COMMENT text BINARY target)
#     Describes one plug-in of the bundle: ID.ttl from bundle/rotary.ttl.in,
#     the one template with the ports that every plug-in shares, and its
#     manifest entry from bundle/plugin-entry.ttl.in, which also points at
#     its pedal face, modgui-ID.ttl (see RotaryModgui.cmake). LABEL is the
#     name a pedalboard shows, at most 16 characters. BINARY is a target
#     set up by rotary_plugin_library. NAME and COMMENT become Turtle
#     strings, so they hold no double quote.
#   rotary_presets(FILE)
#     FILE (a template in bundle/, e.g. presets.ttl.in) into the bundle, and
#     a manifest entry (bundle/preset-entry.ttl.in) for each preset in it,
#     applying to the plug-ins its lv2:appliesTo names.
#   rotary_bundle()
#     Writes manifest.ttl from bundle/manifest.ttl.in and the header with
#     every plug-in's URI and the list of the bundle's plug-ins; call it
#     after the others.
#
# Placeholders: in every template @ROTARY_PROJECT_URI@, @PROJECT_VERSION_MINOR@,
# @PROJECT_VERSION_PATCH@ and each plug-in's URI variable (@ROTARY_URI@ ...);
# in the description and the plug-in entry @PLUGIN_ID@, @PLUGIN_URI@,
# @PLUGIN_NAME@, @PLUGIN_LABEL@, @PLUGIN_COMMENT@ and @PLUGIN_BINARY@ (the library's file
# name); in a preset entry @PRESET_URI@, @PRESET_APPLIES_TO@ (the Turtle
# list of the plug-ins it applies to, <uri> , <uri> ...) and @PRESET_FILE@.
#
# Expects ROTARY_BUNDLE_DIR, the bundle in the build tree; it is installed
# as a whole (top-level CMakeLists.txt).

set(ROTARY_BUNDLE_SOURCE_DIR ${PROJECT_SOURCE_DIR}/bundle)
set(ROTARY_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)

# Users of the generated header link this.
add_library(rotary_identity INTERFACE)
target_include_directories(rotary_identity INTERFACE ${ROTARY_GENERATED_INCLUDE_DIR})

function(rotary_plugin_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTOR;OBJECTS;INSTANCE" "")
  foreach(key DESCRIPTOR OBJECTS INSTANCE)
    if(NOT arg_${key})
      message(FATAL_ERROR "rotary_plugin_library: ${key} missing")
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/plugin/Lv2Export.cpp)
  target_compile_definitions(${target} PRIVATE ROTARY_PLUGIN_DESCRIPTOR=${arg_DESCRIPTOR})
  # The objects bring the include folders and the LV2 headers along.
  target_link_libraries(${target} PRIVATE ${arg_OBJECTS})
  set_target_properties(${target} PROPERTIES
    ROTARY_PLUGIN_DESCRIPTOR ${arg_DESCRIPTOR}
    ROTARY_PLUGIN_OBJECTS ${arg_OBJECTS}
    ROTARY_PLUGIN_INSTANCE ${arg_INSTANCE})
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
endfunction()

# Configures a template of bundle/ into the bundle.
function(_rotary_bundle_file template output)
  configure_file(${ROTARY_BUNDLE_SOURCE_DIR}/${template} ${ROTARY_BUNDLE_DIR}/${output} @ONLY)
  set_property(GLOBAL APPEND PROPERTY ROTARY_BUNDLE_FILES ${ROTARY_BUNDLE_DIR}/${output})
endfunction()

function(_rotary_manifest_entry template)
  # Read rather than configured, so CMake is told to re-run when it changes.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${ROTARY_BUNDLE_SOURCE_DIR}/${template})
  file(READ ${ROTARY_BUNDLE_SOURCE_DIR}/${template} entry)
  string(CONFIGURE "${entry}" entry @ONLY)
  set_property(GLOBAL APPEND_STRING PROPERTY ROTARY_MANIFEST_ENTRIES "\n${entry}")
endfunction()

function(rotary_plugin_description)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ID;URI;NAME;LABEL;COMMENT;BINARY" "")
  foreach(key ID URI NAME LABEL COMMENT BINARY)
    if(NOT arg_${key})
      message(FATAL_ERROR "rotary_plugin_description: ${key} missing")
    endif()
  endforeach()
  get_target_property(descriptor ${arg_BINARY} ROTARY_PLUGIN_DESCRIPTOR)
  if(NOT descriptor)
    message(FATAL_ERROR "rotary_plugin_description: call rotary_plugin_library(${arg_BINARY}) first")
  endif()
  string(LENGTH "${arg_LABEL}" label_length)
  if(label_length GREATER 16)
    message(FATAL_ERROR "rotary_plugin_description: label '${arg_LABEL}' is longer than 16 characters")
  endif()
  set(PLUGIN_ID ${arg_ID})
  set(PLUGIN_URI ${arg_URI})
  set(PLUGIN_NAME ${arg_NAME})
  set(PLUGIN_LABEL ${arg_LABEL})
  set(PLUGIN_COMMENT ${arg_COMMENT})
  set(PLUGIN_BINARY ${arg_BINARY}${CMAKE_SHARED_MODULE_SUFFIX})
  _rotary_bundle_file(rotary.ttl.in ${PLUGIN_ID}.ttl)
  # Read by rotary_modgui, so the face carries the same names.
  foreach(key URI NAME LABEL)
    set_property(GLOBAL PROPERTY ROTARY_PLUGIN_${PLUGIN_ID}_${key} "${arg_${key}}")
  endforeach()
  _rotary_manifest_entry(plugin-entry.ttl.in)

  # rotary -> ROTARY_URI, rotary-studio -> ROTARY_STUDIO_URI
  string(MAKE_C_IDENTIFIER ${PLUGIN_ID} macro)
  string(TOUPPER ${macro}_URI macro)
  set_property(GLOBAL APPEND_STRING PROPERTY ROTARY_URI_DEFINES "#define ${macro} \"${PLUGIN_URI}\"\n")
  set_property(GLOBAL APPEND_STRING PROPERTY ROTARY_PLUGIN_ROWS
               "    {\"${PLUGIN_ID}\", ${macro}, \"${PLUGIN_BINARY}\"}, \\\n")
endfunction()

function(rotary_presets file)
  string(REGEX REPLACE "\\.in$" "" output ${file})
  _rotary_bundle_file(${file} ${output})
  # Semicolons would split CMake lists; the search does not need them.
  file(READ ${ROTARY_BUNDLE_DIR}/${output} text)
  string(REPLACE ";" " " text "${text}")
  string(REGEX MATCHALL "a[ \t\n]+pset:Preset" declared "${text}")
  string(REGEX MATCHALL "<[^>\n]+>[ \t\n]+a[ \t\n]+pset:Preset[ \t\n]+lv2:appliesTo[ \t\n]+<[^>\n]+>([ \t\n]*,[ \t\n]*<[^>\n]+>)*" found "${text}")
  list(LENGTH declared declared_count)
  list(LENGTH found found_count)
  if(NOT declared_count EQUAL found_count OR found_count EQUAL 0)
    message(FATAL_ERROR "${file}: each preset must start with its URI, then \"a pset:Preset ;\" and "
                        "\"lv2:appliesTo <plug-in>\" or \"lv2:appliesTo <plug-in> , <plug-in> ...\" "
                        "(${found_count} of ${declared_count} found)")
  endif()
  set(PRESET_FILE ${output})
  foreach(preset ${found})
    string(REGEX REPLACE "^<([^>]+)>.*$" "\\1" PRESET_URI "${preset}")
    string(REGEX REPLACE "^.*lv2:appliesTo[ \t\n]+" "" PRESET_APPLIES_TO "${preset}")
    string(REGEX REPLACE "[ \t\n]*,[ \t\n]*" " , " PRESET_APPLIES_TO "${PRESET_APPLIES_TO}")
    _rotary_manifest_entry(preset-entry.ttl.in)
  endforeach()
endfunction()

function(rotary_bundle)
  get_property(ROTARY_MANIFEST_ENTRIES GLOBAL PROPERTY ROTARY_MANIFEST_ENTRIES)
  get_property(ROTARY_URI_DEFINES GLOBAL PROPERTY ROTARY_URI_DEFINES)
  string(REGEX REPLACE "^\n" "" ROTARY_MANIFEST_ENTRIES "${ROTARY_MANIFEST_ENTRIES}")
  string(REGEX REPLACE "\n$" "" ROTARY_MANIFEST_ENTRIES "${ROTARY_MANIFEST_ENTRIES}")
  string(REGEX REPLACE "\n$" "" ROTARY_URI_DEFINES "${ROTARY_URI_DEFINES}")
  get_property(ROTARY_PLUGIN_ROWS GLOBAL PROPERTY ROTARY_PLUGIN_ROWS)
  string(REGEX REPLACE ", \\\\\n$" "" ROTARY_PLUGIN_ROWS "${ROTARY_PLUGIN_ROWS}")
  _rotary_bundle_file(manifest.ttl.in manifest.ttl)
  configure_file(${PROJECT_SOURCE_DIR}/plugin/Identity.h.in
                 ${ROTARY_GENERATED_INCLUDE_DIR}/plugin/Identity.h @ONLY)
endfunction()
