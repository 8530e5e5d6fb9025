# The install: the bundle where a user's applications go, the polkit policy
# where polkit reads it.
#
#   <prefix>/TavrinAgent.app/Contents/Info.plist
#   <prefix>/TavrinAgent.app/Contents/MacOS/TavrinAgent     the agent only, no test programs
#   <prefix>/TavrinAgent.app/Contents/PlugIns/Gui.dylib
#   <prefix>/TavrinAgent.app/Contents/PlugIns/<type>/       links to the toolkit's own plug-ins
#   <AGENT_POLKIT_ACTIONS_DIR>/com.vornmark.osxclient.agent.policy
#
# The prefix defaults to /opt. Every rule belongs to the component "agent",
# so that `cmake --install --component agent` (the install test) writes
# install_manifest_agent.txt and leaves the manifest of a real install alone.
# Include after the targets exist.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(CMAKE_INSTALL_PREFIX "/opt" CACHE PATH "Install path prefix: the bundle goes right below it" FORCE)
endif()

# A string, not a path: a relative value stays relative to the prefix.
set(AGENT_POLKIT_ACTIONS_DIR "share/polkit-1/actions" CACHE STRING
    "Where the polkit policy goes: relative to the prefix, or absolute (polkit reads /usr/share/polkit-1/actions)")

get_filename_component(_bundle "${AGENT_BUNDLE_DIR}" NAME)

install(FILES "${AGENT_BUNDLE_INFO_PLIST}" DESTINATION "${_bundle}/Contents" COMPONENT agent)
install(TARGETS tavrin_agent RUNTIME DESTINATION "${_bundle}/Contents/MacOS" COMPONENT agent)
install(TARGETS gui_plugin LIBRARY DESTINATION "${_bundle}/Contents/PlugIns" COMPONENT agent)

# The links are installed as links: they point at the toolkit's files by
# absolute path, outside the build tree, and so follow the system's Qt
# through its updates as they do in the build. A copy would not: the
# platform plug-ins must match the installed Qt libraries exactly.
foreach(_link IN LISTS AGENT_BUNDLE_QT_PLUGIN_LINKS)
    file(RELATIVE_PATH _relative "${AGENT_BUNDLE_DIR}" "${_link}")
    get_filename_component(_folder "${_relative}" DIRECTORY)
    install(FILES "${_link}" DESTINATION "${_bundle}/${_folder}" COMPONENT agent)
endforeach()

install(FILES "${AGENT_POLKIT_POLICY}" DESTINATION "${AGENT_POLKIT_ACTIONS_DIR}" COMPONENT agent)
