# Installation for the current user (scripts/setup.sh runs `cmake --install build --strip --prefix
# "$HOME"`): VST 2.4 hosts look in ~/.vst, VST3 hosts in ~/.vst3. The VST3 bundle carries its own
# copy of Quorvalin.so, so it works on its own.
#
# A host keeps a loaded Quorvalin.so mapped until it quits (the module is never unloaded), and the
# VST3 module too as a rule: installing over them in place would change the code under a running
# host and crash it. The old files are removed first, so the install writes new ones; a running
# host keeps the version it loaded, and the next start takes the new one.
foreach(installed .vst/Kestrova/Quorvalin/Quorvalin.so .vst3/Quorvalin.vst3/Contents/x86_64-linux/Quorvalin.so
                  .vst3/Quorvalin.vst3/Contents/Resources/Quorvalin.so)
  install(CODE "file(REMOVE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed}\")" COMPONENT plugins)
endforeach()
install(TARGETS QuorvalinVst2 LIBRARY DESTINATION .vst/Kestrova/Quorvalin COMPONENT plugins)
install(TARGETS QuorvalinVst3_VST3 LIBRARY DESTINATION .vst3/Quorvalin.vst3/Contents/x86_64-linux COMPONENT plugins)
install(TARGETS QuorvalinVst2 LIBRARY DESTINATION .vst3/Quorvalin.vst3/Contents/Resources COMPONENT plugins)
