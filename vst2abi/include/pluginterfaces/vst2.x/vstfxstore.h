// VST 2 program (fxp) and bank (fxb) file records: the headers JUCE's VST3 client writes in front
// of the state it hands a VST3 host. JUCE includes this inside `namespace Vst2`: it includes nothing.
#ifndef QUORVALIN_VSTFXSTORE_H
#define QUORVALIN_VSTFXSTORE_H

// Magic words: the four ASCII letters, first letter most significant.
enum
{
    cMagic = 0x43636E4B,           // "CcnK": every program or bank record starts with it
    fMagic = 0x4678436B,           // "FxCk": a program of parameter values
    bankMagic = 0x4678426B,        // "FxBk": a bank of programs of parameter values
    chunkPresetMagic = 0x46504368, // "FPCh": a program as an opaque chunk
    chunkBankMagic = 0x46424368    // "FBCh": a bank as an opaque chunk
};

// Every multi-byte field is stored big-endian; the structs only give the offsets.
struct fxProgram
{
    int chunkMagic;   // "CcnK"
    int byteSize;     // size of the rest, from fxMagic on
    int fxMagic;      // "FxCk" or "FPCh"
    int version;
    int fxID;         // the plug-in's unique ID
    int fxVersion;    // the plug-in's version
    int numParams;
    char prgName[28]; // zero-padded

    union
    {
        float params[1]; // numParams values, "FxCk"
        struct
        {
            int size;      // chunk length, "FPCh"
            char chunk[1]; // chunk bytes from offset 60
        } data;
    } content;
};

struct fxBank
{
    int chunkMagic; // "CcnK"
    int byteSize;   // size of the rest, from fxMagic on
    int fxMagic;    // "FxBk" or "FBCh"
    int version;
    int fxID;       // the plug-in's unique ID
    int fxVersion;  // the plug-in's version
    int numPrograms;
    char future[128];

    union
    {
        fxProgram programs[1]; // numPrograms records, "FxBk"
        struct
        {
            int size;      // chunk length, at offset 156
            char chunk[1]; // chunk bytes from offset 160
        } data;
    } content;
};

static_assert (sizeof (int) == 4, "records use 32-bit fields");
static_assert (__builtin_offsetof (fxProgram, prgName) == 28, "program name at offset 28");
static_assert (__builtin_offsetof (fxProgram, content) == 56, "program values at offset 56");
static_assert (__builtin_offsetof (fxBank, future) == 28, "reserved bank bytes at offset 28");
static_assert (__builtin_offsetof (fxBank, content) == 156, "bank content at offset 156");
static_assert (__builtin_offsetof (fxBank, content.data.chunk) == 160, "bank chunk at offset 160");

#endif
