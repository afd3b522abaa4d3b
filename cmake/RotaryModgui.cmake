# Pedal faces (modgui) for the plug-ins of the bundle: one template,
# stylesheet and set of pictures in the bundle's modgui/ folder, shared by
# every plug-in, and per plug-in a modgui-ID.ttl with its label and panel
# colour, its screenshot and its thumbnail, and the template filled with its
# knobs, modgui/icon-ID.html. Both of those are written at build time by the
# description writer, which takes each knob's caption from the port table
# and lists in modgui-ID.ttl every control the filled template shows.
#
# The screenshot and the thumbnail are rendered from the template in headless
# Chromium when the build finds it (with Python's pystache and the
# rotary-modgui-data tool); otherwise the committed pictures in
# bundle/modgui/ are copied. `cmake --build build --target
# modgui-update-images` copies freshly rendered ones into the source tree.

set(ROTARY_MODGUI_SOURCE ${PROJECT_SOURCE_DIR}/bundle/modgui)
set(ROTARY_MODGUI_DIR ${ROTARY_BUNDLE_DIR}/modgui)
set(ROTARY_MODGUI_SHARED stylesheet.css cabinet.svg)

# The knob's film strip: one frame per position over a 270-degree sweep,
# side by side, as the web interface's film widget expects. The widget shows
# a continuous control in as many positions as the strip has frames, so 137
# frames give 136 steps (about 0.5 dB on the level knobs), with one frame
# straight up for a centred default; the face checks ask for at least 128
# steps.
set(ROTARY_KNOB_FRAME 56)
set(ROTARY_KNOB_FRAMES 137)
set(ROTARY_KNOB_SWEEP 270)

find_program(ROTARY_CHROMIUM NAMES chromium chromium-browser)
# Debian's pystache is a module of the system's Python.
find_program(ROTARY_MODGUI_PYTHON NAMES python3 HINTS /usr/bin)
set(ROTARY_MODGUI_RENDER OFF)
if(ROTARY_CHROMIUM AND ROTARY_MODGUI_PYTHON AND TARGET rotary-modgui-data)
  execute_process(COMMAND ${ROTARY_MODGUI_PYTHON} -c "import pystache"
    RESULT_VARIABLE pystache_missing OUTPUT_QUIET ERROR_QUIET)
  if(NOT pystache_missing)
    set(ROTARY_MODGUI_RENDER ON)
  endif()
endif()
if(ROTARY_MODGUI_RENDER)
  # The face renderer and checker (tools/render-modgui.py, with its modules
  # and page scripts in tools/modgui/), finding the build tree's bundle; the
  # build renders with it, the tests check with it.
  set(ROTARY_MODGUI_RENDER_COMMAND ${CMAKE_COMMAND} -E env "LV2_PATH=${ROTARY_LV2_DIR}:/usr/lib/lv2"
    ${ROTARY_MODGUI_PYTHON} ${PROJECT_SOURCE_DIR}/tools/render-modgui.py
    --chromium ${ROTARY_CHROMIUM} --data-tool $<TARGET_FILE:rotary-modgui-data>)
  # What the renders depend on besides the bundle's files.
  set(ROTARY_MODGUI_RENDERER render-modgui.py modgui-host.css modgui/__init__.py modgui/render.py
    modgui/check.py modgui/page.js modgui/checks.js modgui/fonts/cooper-hewitt-latin-300-normal.woff2
    modgui/fonts/cooper-hewitt-latin-400-normal.woff2 modgui/fonts/cooper-hewitt-latin-600-normal.woff2)
  list(TRANSFORM ROTARY_MODGUI_RENDERER PREPEND ${PROJECT_SOURCE_DIR}/tools/)
else()
  message(STATUS "Pedal faces: no chromium or python3-pystache, the committed screenshots are used")
endif()

function(rotary_modgui_knob path)
  math(EXPR last "${ROTARY_KNOB_FRAMES} - 1")
  math(EXPR width "${ROTARY_KNOB_FRAMES} * ${ROTARY_KNOB_FRAME}")
  math(EXPR half "${ROTARY_KNOB_FRAME} / 2")
  set(svg "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"${width}\" height=\"${ROTARY_KNOB_FRAME}\" viewBox=\"0 0 ${width} ${ROTARY_KNOB_FRAME}\">\n")
  string(APPEND svg "<defs>\n"
    "<radialGradient id=\"cap\" cx=\"0.4\" cy=\"0.35\" r=\"0.7\"><stop offset=\"0\" stop-color=\"#5a5550\"/><stop offset=\"1\" stop-color=\"#141210\"/></radialGradient>\n"
    "<g id=\"knob\"><circle cx=\"${half}\" cy=\"${half}\" r=\"26\" fill=\"#0d0b0a\"/>"
    "<circle cx=\"${half}\" cy=\"${half}\" r=\"22\" fill=\"url(#cap)\" stroke=\"#8c857c\" stroke-width=\"1.5\"/></g>\n"
    "<rect id=\"pointer\" x=\"${half}\" y=\"7\" width=\"3\" height=\"14\" rx=\"1.5\" transform=\"translate(-1.5 0)\" fill=\"#f3e9dc\"/>\n"
    "</defs>\n")
  foreach(frame RANGE ${last})
    math(EXPR x "${frame} * ${ROTARY_KNOB_FRAME}")
    # In thousandths of a degree, rounded: CMake's arithmetic is integer
    # only, and whole degrees would make uneven steps for most frame counts.
    math(EXPR milli "(${frame} * ${ROTARY_KNOB_SWEEP} * 2000 + ${last}) / (2 * ${last}) - ${ROTARY_KNOB_SWEEP} * 500")
    set(sign "")
    if(milli LESS 0)
      set(sign "-")
      math(EXPR milli "-${milli}")
    endif()
    math(EXPR whole "${milli} / 1000")
    math(EXPR part "${milli} % 1000 + 1000")
    string(SUBSTRING "${part}" 1 3 part)
    set(angle "${sign}${whole}.${part}")
    string(APPEND svg "<g transform=\"translate(${x} 0)\"><use xlink:href=\"#knob\"/>"
      "<use xlink:href=\"#pointer\" transform=\"rotate(${angle} ${half} ${half})\"/></g>\n")
  endforeach()
  string(APPEND svg "</svg>\n")
  # Written only when it changes, so the renders stay up to date.
  file(CONFIGURE OUTPUT ${path} CONTENT "${svg}" @ONLY)
endfunction()

# What every face shares.
foreach(file ${ROTARY_MODGUI_SHARED})
  configure_file(${ROTARY_MODGUI_SOURCE}/${file} ${ROTARY_MODGUI_DIR}/${file} COPYONLY)
endforeach()
rotary_modgui_knob(${ROTARY_MODGUI_DIR}/knob.svg)
add_custom_target(modgui-update-images)

# rotary_modgui(ID id COLOR colour KNOBS symbol...)
# Adds the pedal face of the plug-in described as ID (by
# rotary_plugin, whose URI, NAME and LABEL it shows) to the
# bundle. ID names its files (modgui-ID.ttl, modgui/icon-ID.html,
# modgui/screenshot-ID.png, modgui/thumbnail-ID.png); COLOR is the panel's
# CSS colour; KNOBS the controls shown as knobs, in order. The plug-in's
# manifest entry points at modgui-ID.ttl.
function(rotary_modgui)
  cmake_parse_arguments(MODGUI "" "ID;COLOR" "KNOBS" ${ARGN})
  foreach(key ID COLOR KNOBS)
    if(NOT MODGUI_${key})
      message(FATAL_ERROR "rotary_modgui: ${key} missing")
    endif()
  endforeach()
  foreach(key URI NAME LABEL)
    get_property(MODGUI_${key} GLOBAL PROPERTY ROTARY_PLUGIN_${MODGUI_ID}_${key})
    if(NOT MODGUI_${key})
      message(FATAL_ERROR "rotary_modgui: no plug-in ${MODGUI_ID}; call rotary_plugin first")
    endif()
  endforeach()
  set(id ${MODGUI_ID})
  set(ttl ${ROTARY_BUNDLE_DIR}/modgui-${id}.ttl)
  set(icon ${ROTARY_MODGUI_DIR}/icon-${id}.html)
  # Configured here, its port list written at build time: the placeholder
  # survives configure_file.
  set(FACE_PORTS "@FACE_PORTS@")
  set(ttl_template ${ROTARY_BUNDLE_TEMPLATE_DIR}/modgui-${id}.ttl.in)
  configure_file(${PROJECT_SOURCE_DIR}/bundle/modgui.ttl.in ${ttl_template} @ONLY)
  add_custom_command(OUTPUT ${icon} ${ttl}
    COMMAND ${ROTARY_DESCRIBER} face ${id} ${ROTARY_MODGUI_SOURCE}/icon.html ${ttl_template} ${icon} ${ttl}
            ${MODGUI_KNOBS}
    DEPENDS ${ROTARY_DESCRIBER} ${ROTARY_MODGUI_SOURCE}/icon.html ${ttl_template}
    COMMENT "Writing the pedal face of ${MODGUI_NAME}"
    VERBATIM)
  add_custom_target(modgui-face-${id} ALL DEPENDS ${icon} ${ttl})

  # The committed pictures first, so that the bundle is complete even when
  # only the plug-in is built; a build that can render replaces them.
  set(images screenshot-${id}.png thumbnail-${id}.png)
  set(built ${ROTARY_MODGUI_DIR}/screenshot-${id}.png ${ROTARY_MODGUI_DIR}/thumbnail-${id}.png)
  foreach(image ${images})
    if(EXISTS ${ROTARY_MODGUI_SOURCE}/${image})
      if(NOT ROTARY_MODGUI_RENDER OR NOT EXISTS ${ROTARY_MODGUI_DIR}/${image})
        configure_file(${ROTARY_MODGUI_SOURCE}/${image} ${ROTARY_MODGUI_DIR}/${image} COPYONLY)
      endif()
    else()
      message(WARNING "rotary_modgui: bundle/modgui/${image} is missing; render it with chromium and "
                      "python3-pystache installed: cmake --build build --target modgui-update-images")
    endif()
  endforeach()
  if(ROTARY_MODGUI_RENDER)
    list(TRANSFORM ROTARY_MODGUI_SHARED PREPEND ${ROTARY_MODGUI_DIR}/ OUTPUT_VARIABLE resources)
    add_custom_command(OUTPUT ${built}
      COMMAND ${ROTARY_MODGUI_RENDER_COMMAND} --uri ${MODGUI_URI} --render ${built}
      DEPENDS ${resources} ${ROTARY_MODGUI_DIR}/knob.svg ${icon} ${ttl} ${ROTARY_BUNDLE_DIR}/${id}.ttl
              ${ROTARY_MODGUI_RENDERER} rotary-modgui-data
      COMMENT "Rendering the pedal face of ${MODGUI_NAME} in headless Chromium"
      VERBATIM)
    add_custom_target(modgui-images-${id} ALL DEPENDS ${built})
    add_custom_target(modgui-update-images-${id}
      COMMAND ${CMAKE_COMMAND} -E copy ${built} ${ROTARY_MODGUI_SOURCE}/
      DEPENDS ${built}
      COMMENT "Copying the rendered pictures of ${MODGUI_NAME} into bundle/modgui/")
    add_dependencies(modgui-update-images modgui-update-images-${id})
  endif()

  # Read by the tests: every pedal face of the bundle.
  set_property(GLOBAL APPEND PROPERTY ROTARY_MODGUI_PLUGINS ${id})
endfunction()

# The pedal face of every plug-in of the list (rotary_plugin), in its colour
# and with its knobs.
function(rotary_modgui_faces)
  get_property(ids GLOBAL PROPERTY ROTARY_PLUGIN_IDS)
  foreach(id ${ids})
    get_property(colour GLOBAL PROPERTY ROTARY_PLUGIN_${id}_COLOR)
    get_property(knobs GLOBAL PROPERTY ROTARY_PLUGIN_${id}_KNOBS)
    rotary_modgui(ID ${id} COLOR ${colour} KNOBS ${knobs})
  endforeach()
endfunction()
