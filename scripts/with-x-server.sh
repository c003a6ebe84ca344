#!/usr/bin/env bash
# Runs a command with an X server: the caller's when DISPLAY is set, otherwise a private Xvfb.
#
# The private server runs with -noreset. Without it Xvfb resets whenever its last client leaves,
# and a reset drops the clients that are still in their connection handshake: such a client
# either fails to open the display or, when its next write meets the closed socket, dies of
# SIGPIPE. The suite's processes connect and leave all the time (the plug-in's JUCE message
# thread opens a display on every load), so a parallel run would hit that now and then.
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"
