// Xlib's default error handler ends the process; a bare Xvfb without a window manager answers some
// of JUCE's requests with errors, so a test host keeps going instead. JUCE puts its own handler in
// when it opens its display: a test that opens windows installs this one again after that.
#pragma once

namespace qvtest
{
// Process-wide; any thread.
void installTolerantXErrorHandler ();
} // namespace qvtest
