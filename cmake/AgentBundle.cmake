# The application bundle in the build tree, laid out as the agent expects it:
#
#   TavrinAgent.app/Contents/Info.plist          from cmake/Info.plist.in
#   TavrinAgent.app/Contents/MacOS/              executables (agent_bundle_executable)
#   TavrinAgent.app/Contents/PlugIns/Gui.dylib   our GUI plug-in (gui/)
#   TavrinAgent.app/Contents/PlugIns/<type>/     the toolkit's plug-ins, linked
#
# The agent's entry point narrows the toolkit's library path to PlugIns, so
# the toolkit's platform, image-format and related plug-ins are linked in
# there as a deployment step would copy them. Include after find_package(Qt5).

set(AGENT_BUNDLE_DIR "${CMAKE_BINARY_DIR}/TavrinAgent.app")
set(AGENT_BUNDLE_CONTENTS_DIR "${AGENT_BUNDLE_DIR}/Contents")
set(AGENT_BUNDLE_EXECUTABLE_DIR "${AGENT_BUNDLE_CONTENTS_DIR}/MacOS")
set(AGENT_BUNDLE_PLUGINS_DIR "${AGENT_BUNDLE_CONTENTS_DIR}/PlugIns")
set(AGENT_BUNDLE_INFO_PLIST "${AGENT_BUNDLE_CONTENTS_DIR}/Info.plist")
set(AGENT_BUNDLE_IDENTIFIER "com.vornmark.osxclient.agent")
set(AGENT_BUNDLE_NAME "VORNMARK TAVRIN Agent")
# The agent's executable: CFBundleExecutable, and the output name that
# agent_bundle_executable(<target> MAIN) gives.
set(AGENT_BUNDLE_EXECUTABLE "TavrinAgent")

# Info.plist: written from the template when configuring, copied into the
# bundle by the build (so a removed bundle comes back).
set(_plist_staged "${CMAKE_BINARY_DIR}/bundle-parts/Info.plist")
configure_file("${CMAKE_CURRENT_LIST_DIR}/Info.plist.in" "${_plist_staged}" @ONLY)
add_custom_command(OUTPUT "${AGENT_BUNDLE_INFO_PLIST}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${_plist_staged}" "${AGENT_BUNDLE_INFO_PLIST}"
    DEPENDS "${_plist_staged}"
    COMMENT "Bundle: Info.plist"
    VERBATIM)

# The toolkit's plug-ins: the platforms the agent runs on (a desktop through
# xcb, headless through offscreen or minimal) and, of each further type, all
# that Qt5Gui offers on this machine.
set(_qt_plugins)
foreach(plugin Qt5::QXcbIntegrationPlugin Qt5::QOffscreenIntegrationPlugin)
    if(NOT TARGET ${plugin})
        message(FATAL_ERROR "The toolkit's plug-in ${plugin} is missing (Debian: libqt5gui5)")
    endif()
    list(APPEND _qt_plugins ${plugin})
endforeach()
if(TARGET Qt5::QMinimalIntegrationPlugin)
    list(APPEND _qt_plugins Qt5::QMinimalIntegrationPlugin)
endif()
foreach(type xcbglintegrations imageformats platforminputcontexts platformthemes iconengines)
    get_target_property(_of_type Qt5::Gui QT_ALL_PLUGINS_${type})
    if(_of_type)
        list(APPEND _qt_plugins ${_of_type})
    endif()
endforeach()

set(_bundle_parts "${AGENT_BUNDLE_INFO_PLIST}")
# The links, for the install (cmake/AgentInstall.cmake).
set(AGENT_BUNDLE_QT_PLUGIN_LINKS)
foreach(plugin IN LISTS _qt_plugins)
    get_target_property(_type ${plugin} QT_PLUGIN_TYPE)
    get_target_property(_file ${plugin} LOCATION)
    get_filename_component(_name "${_file}" NAME)
    set(_link "${AGENT_BUNDLE_PLUGINS_DIR}/${_type}/${_name}")
    # A link follows the toolkit's own file through package updates; it
    # carries that file's time, so it is only made again when it is missing.
    add_custom_command(OUTPUT "${_link}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${AGENT_BUNDLE_PLUGINS_DIR}/${_type}"
        COMMAND "${CMAKE_COMMAND}" -E create_symlink "${_file}" "${_link}"
        DEPENDS "${_file}"
        COMMENT "Bundle: PlugIns/${_type}/${_name}"
        VERBATIM)
    list(APPEND _bundle_parts "${_link}")
    list(APPEND AGENT_BUNDLE_QT_PLUGIN_LINKS "${_link}")
endforeach()

# Everything of the bundle but its executables; the GUI plug-in's target
# (gui/) writes itself into PlugIns and is added below it.
add_custom_target(agent_bundle ALL DEPENDS ${_bundle_parts})

# agent_bundle_executable(<target> [MAIN])
#
# Writes the executable into the bundle's MacOS folder and builds the rest of
# the bundle first. MAIN names it AGENT_BUNDLE_EXECUTABLE, the bundle's own
# executable; others (test programs) keep their names.
function(agent_bundle_executable target)
    cmake_parse_arguments(ARG "MAIN" "" "" ${ARGN})
    # The generator expression keeps multi-configuration generators from
    # adding a folder per configuration.
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${AGENT_BUNDLE_EXECUTABLE_DIR}$<0:>")
    if(ARG_MAIN)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME "${AGENT_BUNDLE_EXECUTABLE}")
    endif()
    add_dependencies(${target} agent_bundle)
endfunction()
