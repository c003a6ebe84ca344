/*
 * Measures what this process's own connections hold in the X server, and records the X errors that
 * reach the process. ofThisProcess asks X-Resource for the process id of every client and keeps
 * the ones that match getpid. It then sums each kept client's per-type resource counts and pixmap
 * bytes into a Usage, and difference compares two such snapshots as text. recordErrors installs a
 * process-wide Xlib error handler that appends to a mutex-guarded list; errorsSoFar copies that
 * list out, and countErrors and describeErrors summarise it. Check available first, because the
 * client-id queries need version 1.2.
 */
#include "XServerUsage.h"

#include <X11/extensions/XRes.h>

#include <unistd.h>

#include <mutex>
#include <numeric>
#include <set>

namespace qvtest::xres
{

long Usage::count (const std::string& type) const
{
    const auto found = resources.find (type);
    return found != resources.end () ? found->second : 0;
}

long Usage::total () const
{
    // The seed is 0L, so the sum is long and an empty map gives 0.
    return std::accumulate (resources.begin (), resources.end (), 0L,
                            [] (long sum, const auto& entry) { return sum + entry.second; });
}

bool available (Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The extension must be present before its version is asked. Version 1.2 and any 2.x pass; 1.1
    // fails.
    return XResQueryExtension (display, &eventBase, &errorBase) &&
           XResQueryVersion (display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

Usage ofThisProcess (Display* display)
{
    Usage usage;
    // Client 0 together with the PID mask asks for the process id of every client connection on
    // the server.
    XResClientIdSpec every{0, XRES_CLIENT_ID_PID_MASK};
    long numIds = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds (display, 1, &every, &numIds, &ids) != Success)
        return usage;

    std::set<XID> ours;
    for (long i = 0; i < numIds; ++i)
        if (XResGetClientIdType (&ids[i]) == XRES_CLIENT_ID_PID && XResGetClientPid (&ids[i]) == getpid ())
            ours.insert (ids[i].spec.client);
    XResClientIdsDestroy (numIds, ids);

    for (const XID client : ours)
    {
        ++usage.clients;
        int numTypes = 0;
        XResType* types = nullptr;
        // The calls answer Xlib's Status (non-zero on success), unlike XResQueryClientIds.
        if (XResQueryClientResources (display, client, &numTypes, &types) != 0 && types != nullptr)
        {
            for (int i = 0; i < numTypes; ++i)
            {
                char* name = XGetAtomName (display, types[i].resource_type);
                // A type whose atom has no name is counted under "?", so all such types pool into
                // one entry.
                usage.resources[name != nullptr ? name : "?"] += types[i].count;
                XFree (name);
            }
            XFree (types);
        }
        unsigned long bytes = 0;
        // Pixmap bytes of all matching clients add up, and a failed query adds nothing.
        if (XResQueryClientPixmapBytes (display, client, &bytes) != 0)
            usage.pixmapBytes += bytes;
    }
    return usage;
}

std::string difference (const Usage& before, const Usage& after)
{
    std::set<std::string> types;
    for (const auto& entry : before.resources)
        types.insert (entry.first);
    for (const auto& entry : after.resources)
        types.insert (entry.first);
    std::string text;
    for (const auto& type : types)
    {
        // The types come from both snapshots, so a type present in only one shows its whole count
        // as the change. A negative change carries its own minus sign, as in "WINDOW -1".
        const long change = after.count (type) - before.count (type);
        if (change != 0)
            text += (text.empty () ? "" : ", ") + type + (change > 0 ? " +" : " ") + std::to_string (change);
    }
    if (after.pixmapBytes != before.pixmapBytes)
        text += (text.empty () ? "" : ", ") + std::string ("pixmap bytes ") +
                std::to_string (before.pixmapBytes) + " -> " + std::to_string (after.pixmapBytes);
    return text.empty () ? "no change" : text;
}

namespace
{
std::mutex errorLock;
std::vector<Error> errors;

int recordError (Display*, XErrorEvent* event)
{
    const std::lock_guard<std::mutex> guard (errorLock);
    // Xlib ignores the return value. Recording the error here, instead of leaving Xlib's default
    // handler in place, keeps an X error from ending the process.
    errors.push_back ({event->error_code, event->request_code, event->minor_code, event->resourceid});
    return 0;
}
} // namespace

void recordErrors ()
{
    {
        const std::lock_guard<std::mutex> guard (errorLock);
        // The list is cleared before the handler goes in, so errors from an earlier test are not
        // counted.
        errors.clear ();
    }
    XSetErrorHandler (recordError);
}

std::vector<Error> errorsSoFar ()
{
    const std::lock_guard<std::mutex> guard (errorLock);
    // Returns a copy under the lock, so callers can iterate it without holding the mutex.
    return errors;
}

int countErrors (int errorCode)
{
    int count = 0;
    for (const auto& error : errorsSoFar ())
        count += error.errorCode == errorCode ? 1 : 0;
    return count;
}

std::string describeErrors ()
{
    std::map<std::pair<int, std::string>, int> byKind;
    for (const auto& error : errorsSoFar ())
    {
        std::string request = std::to_string (error.requestCode);
        // Major codes of 128 and above belong to extensions, so the minor code is added to tell
        // their requests apart: 130 with minor 3 becomes "130.3".
        if (error.requestCode >= 128)
            request += "." + std::to_string (error.minorCode);
        // The map orders lines by error code and then by request text. Request texts compare as
        // strings, so "12" sorts before "130.3" and "130.3" before "99".
        ++byKind[{error.errorCode, request}];
    }
    std::string text;
    for (const auto& [kind, count] : byKind)
        text += std::to_string (count) + " x error " + std::to_string (kind.first) + " in request " + kind.second +
                "\n";
    return text;
}

} // namespace qvtest::xres
