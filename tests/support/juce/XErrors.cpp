/*
 * Installs an Xlib error handler that ignores every error, so the process keeps running.
 */
#include "XErrors.h"

#include <X11/Xlib.h>

namespace qvtest
{
namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void installTolerantXErrorHandler ()
{
    XSetErrorHandler (ignoreXError);
}
} // namespace qvtest
