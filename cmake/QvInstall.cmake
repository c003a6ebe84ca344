# Installation for the current user (scripts/setup.sh runs `cmake --install build --strip --prefix
# "$HOME"`): VST 2.4 hosts look in ~/.vst, VST3 hosts in ~/.vst3. The VST3 bundle carries its own
# copy of Quorvalin.so, so it works on its own.
install(TARGETS QuorvalinVst2 LIBRARY DESTINATION .vst/Kestrova/Quorvalin COMPONENT plugins)
install(TARGETS QuorvalinVst3_VST3 LIBRARY DESTINATION .vst3/Quorvalin.vst3/Contents/x86_64-linux COMPONENT plugins)
install(TARGETS QuorvalinVst2 LIBRARY DESTINATION .vst3/Quorvalin.vst3/Contents/Resources COMPONENT plugins)
