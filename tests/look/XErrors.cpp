/*
 * Replaces the X error handler with one that ignores every error.
 */
#include <X11/Xlib.h>

namespace kv3look
{
namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

void ignoreHarmlessXErrors()
{
    XSetErrorHandler (ignoreXError);
}
} // namespace kv3look
