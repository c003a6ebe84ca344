// Read-only per-user configuration: the key SOFTWARE\<Maker>\<Product> of the current user is
// the file $XDG_CONFIG_HOME/<Maker>/<Product>.conf (~/.config when unset), one name=value a line.
#pragma once

#include <cstdint>

namespace qv::registry
{

// Result codes, with the values of the platform calls they stand in for.
enum Result : long
{
    success = 0,
    fileNotFound = 2,
    invalidParameter = 87,
    moreData = 234
};

struct KeyRecord;
using Key = KeyRecord*;

// Opens "SOFTWARE\<Maker>\<Product>" (any case for "SOFTWARE") of the current user: reads the
// whole file once. Any thread; blocks on file I/O; allocates.
Result openCurrentUserKey (const char* subKey, Key* result);

// Copies the bytes of value `name` as they stand (no terminator added) into `data`, which holds
// *byteCount bytes; *byteCount becomes the value's size. A value that does not fit gives moreData
// and leaves `data` untouched; a null `data` only reports the size. Never reads or writes beyond.
Result queryValue (Key key, const char* name, unsigned char* data, std::uint32_t* byteCount);

// Releases a key from openCurrentUserKey; a null key is ignored.
void closeKey (Key key);

} // namespace qv::registry
