// What this process holds in the X server, read through the X-Resource extension: every client
// connection whose process is this one (the plug-in's own connections as well as the test's), with
// its resources by type and the bytes of its pixmaps. And the X errors that reach the process.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <string>
#include <vector>

namespace qvtest::xres
{

struct Usage
{
    int clients = 0;
    std::map<std::string, long> resources; // by type name ("COLORMAP", "WINDOW", ...)
    unsigned long pixmapBytes = 0;

    long count (const std::string& type) const;
    long total () const;
};

// False when the server has no X-Resource extension of version 1.2 (client process ids).
bool available (Display* display);
Usage ofThisProcess (Display* display);
// "COLORMAP +3, WINDOW -1" for the types whose count differs.
std::string difference (const Usage& before, const Usage& after);

// One X error as the process's error handler saw it.
struct Error
{
    int errorCode = 0;
    int requestCode = 0;
    int minorCode = 0;            // the request within an extension (major code 128 and above)
    unsigned long resourceId = 0; // the window, segment, ... the request named
};

// Puts a recording error handler in for the whole process (any display, any thread), with an
// empty record.
void recordErrors ();
std::vector<Error> errorsSoFar ();
int countErrors (int errorCode);
// "2 x error 3 in request 12" lines of all errors so far (an extension's request as "130.3").
std::string describeErrors ();

} // namespace qvtest::xres
