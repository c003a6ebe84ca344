// The VST 2.4 binary interface as both of our modules speak it: FST's declarations with the
// values and record layouts that FST has not decoded replaced by the ones real hosts use.
//
// FST is included exactly once per translation unit. Whoever includes this header picks the
// namespace (JUCE includes it inside `namespace Vst2`, the instrument kit at global scope), so
// nothing here may include anything else that declares names.
#ifndef QUORVALIN_VST2ABI_H
#define QUORVALIN_VST2ABI_H

#ifndef FST_DONT_DEPRECATE_UNKNOWN
// Set only when the includer has not already defined it. It must be in place before fst.h is read,
// because a macro that steers a header has to exist at the point of inclusion; an includer's own
// definition wins.
#define FST_DONT_DEPRECATE_UNKNOWN 1
#endif

// Names FST leaves at placeholder values (100000 + a line number, or 0): rename FST's copies out
// of the way, then declare the real values below.
#define audioMasterIdle fstUnknown_audioMasterIdle
// Each define in this block renames a token before fst.h sees it. FST therefore declares its
// enumerator under the fstUnknown_ name, and the plain name is left free for the enums below.
// Dropping a rename while keeping its entry below would declare the same enumerator twice and stop
// the build.
#define audioMasterPinConnected fstUnknown_audioMasterPinConnected
#define audioMasterSetTime fstUnknown_audioMasterSetTime
#define audioMasterGetNumAutomatableParameters fstUnknown_audioMasterGetNumAutomatableParameters
#define audioMasterGetParameterQuantization fstUnknown_audioMasterGetParameterQuantization
#define audioMasterIOChanged fstUnknown_audioMasterIOChanged
#define audioMasterNeedIdle fstUnknown_audioMasterNeedIdle
#define audioMasterGetInputLatency fstUnknown_audioMasterGetInputLatency
#define audioMasterGetOutputLatency fstUnknown_audioMasterGetOutputLatency
#define audioMasterGetPreviousPlug fstUnknown_audioMasterGetPreviousPlug
#define audioMasterGetNextPlug fstUnknown_audioMasterGetNextPlug
#define audioMasterWillReplaceOrAccumulate fstUnknown_audioMasterWillReplaceOrAccumulate
#define audioMasterGetAutomationState fstUnknown_audioMasterGetAutomationState
// Every name renamed here must also appear in the matching #undef list after the include and in an
// enum below. If it stayed defined, the later enumerator would expand to the fstUnknown_ name FST
// already declared. If it were left out of the enums, the plain name would not exist at all.
#define audioMasterOfflineStart fstUnknown_audioMasterOfflineStart
#define audioMasterOfflineRead fstUnknown_audioMasterOfflineRead
#define audioMasterOfflineWrite fstUnknown_audioMasterOfflineWrite
#define audioMasterOfflineGetCurrentPass fstUnknown_audioMasterOfflineGetCurrentPass
#define audioMasterOfflineGetCurrentMetaPass fstUnknown_audioMasterOfflineGetCurrentMetaPass
#define audioMasterSetOutputSampleRate fstUnknown_audioMasterSetOutputSampleRate
#define audioMasterGetOutputSpeakerArrangement fstUnknown_audioMasterGetOutputSpeakerArrangement
#define audioMasterVendorSpecific fstUnknown_audioMasterVendorSpecific
#define audioMasterSetIcon fstUnknown_audioMasterSetIcon
#define audioMasterGetLanguage fstUnknown_audioMasterGetLanguage
#define audioMasterOpenWindow fstUnknown_audioMasterOpenWindow
#define audioMasterCloseWindow fstUnknown_audioMasterCloseWindow
#define audioMasterGetDirectory fstUnknown_audioMasterGetDirectory
// FST's copies stay declared under their fstUnknown_ names with their placeholder values, in the
// same namespace; nothing in this header refers to them.
#define audioMasterUpdateDisplay fstUnknown_audioMasterUpdateDisplay
#define audioMasterOpenFileSelector fstUnknown_audioMasterOpenFileSelector
#define audioMasterCloseFileSelector fstUnknown_audioMasterCloseFileSelector
#define audioMasterEditFile fstUnknown_audioMasterEditFile
#define audioMasterGetChunkFile fstUnknown_audioMasterGetChunkFile
#define audioMasterGetInputSpeakerArrangement fstUnknown_audioMasterGetInputSpeakerArrangement

// The effect requests follow the same pattern. Names the effect enum below declares without a
// rename here, such as effGetVu and effEditKey, are ones fst.h does not declare. If fst.h ever
// declared one of them, it would need a rename line here too.
#define effEditDraw fstUnknown_effEditDraw
#define effEditMouse fstUnknown_effEditMouse
#define effEditTop fstUnknown_effEditTop
#define effEditSleep fstUnknown_effEditSleep
#define effConnectInput fstUnknown_effConnectInput
#define effConnectOutput fstUnknown_effConnectOutput
#define effSetBypass fstUnknown_effSetBypass
#define effGetTailSize fstUnknown_effGetTailSize
#define effIdle fstUnknown_effIdle
#define effKeysRequired fstUnknown_effKeysRequired
#define effBeginSetProgram fstUnknown_effBeginSetProgram
#define effEndSetProgram fstUnknown_effEndSetProgram
#define effGetNumMidiInputChannels fstUnknown_effGetNumMidiInputChannels
#define effGetNumMidiOutputChannels fstUnknown_effGetNumMidiOutputChannels

// Speaker-arrangement types, and then single speakers from kSpeakerC on, are moved aside the same
// way. Their replacement values are in the two speaker enums further down.
#define kSpeakerArrStereoSurround fstUnknown_kSpeakerArrStereoSurround
#define kSpeakerArrStereoCenter fstUnknown_kSpeakerArrStereoCenter
#define kSpeakerArrStereoSide fstUnknown_kSpeakerArrStereoSide
#define kSpeakerArrStereoCLfe fstUnknown_kSpeakerArrStereoCLfe
#define kSpeakerArr30Cine fstUnknown_kSpeakerArr30Cine
#define kSpeakerArr30Music fstUnknown_kSpeakerArr30Music
#define kSpeakerArr31Cine fstUnknown_kSpeakerArr31Cine
#define kSpeakerArr31Music fstUnknown_kSpeakerArr31Music
#define kSpeakerArr40Cine fstUnknown_kSpeakerArr40Cine
#define kSpeakerArr40Music fstUnknown_kSpeakerArr40Music
#define kSpeakerArr41Cine fstUnknown_kSpeakerArr41Cine
#define kSpeakerArr41Music fstUnknown_kSpeakerArr41Music
#define kSpeakerArr50 fstUnknown_kSpeakerArr50
#define kSpeakerArr51 fstUnknown_kSpeakerArr51
#define kSpeakerArr60Cine fstUnknown_kSpeakerArr60Cine
#define kSpeakerArr60Music fstUnknown_kSpeakerArr60Music
#define kSpeakerArr61Cine fstUnknown_kSpeakerArr61Cine
#define kSpeakerArr61Music fstUnknown_kSpeakerArr61Music
#define kSpeakerArr70Cine fstUnknown_kSpeakerArr70Cine
#define kSpeakerArr70Music fstUnknown_kSpeakerArr70Music
#define kSpeakerArr71Cine fstUnknown_kSpeakerArr71Cine
#define kSpeakerArr71Music fstUnknown_kSpeakerArr71Music
#define kSpeakerArr80Cine fstUnknown_kSpeakerArr80Cine
#define kSpeakerArr80Music fstUnknown_kSpeakerArr80Music
#define kSpeakerArr81Cine fstUnknown_kSpeakerArr81Cine
#define kSpeakerArr81Music fstUnknown_kSpeakerArr81Music
#define kSpeakerC fstUnknown_kSpeakerC
#define kSpeakerLfe fstUnknown_kSpeakerLfe
#define kSpeakerLs fstUnknown_kSpeakerLs
#define kSpeakerRs fstUnknown_kSpeakerRs
#define kSpeakerLc fstUnknown_kSpeakerLc
#define kSpeakerRc fstUnknown_kSpeakerRc
#define kSpeakerS fstUnknown_kSpeakerS
#define kSpeakerSl fstUnknown_kSpeakerSl
#define kSpeakerSr fstUnknown_kSpeakerSr
#define kSpeakerTm fstUnknown_kSpeakerTm
#define kSpeakerTfl fstUnknown_kSpeakerTfl
#define kSpeakerTfc fstUnknown_kSpeakerTfc
#define kSpeakerTfr fstUnknown_kSpeakerTfr
#define kSpeakerTrl fstUnknown_kSpeakerTrl
#define kSpeakerTrc fstUnknown_kSpeakerTrc
#define kSpeakerTrr fstUnknown_kSpeakerTrr
#define kSpeakerLfe2 fstUnknown_kSpeakerLfe2
#define kSpeakerUndefined fstUnknown_kSpeakerUndefined

// The remaining renames cover several families: automation, pin flags, SMPTE frame rates, process
// level and language. Each family gets its own enum below.
#define kVstAutomationReading fstUnknown_kVstAutomationReading
#define kVstAutomationWriting fstUnknown_kVstAutomationWriting
#define kVstAutomationUnsupported fstUnknown_kVstAutomationUnsupported
#define kVstPinIsActive fstUnknown_kVstPinIsActive
#define kVstPinUseSpeaker fstUnknown_kVstPinUseSpeaker
#define kVstPinIsStereo fstUnknown_kVstPinIsStereo
#define kVstSmpte239fps fstUnknown_kVstSmpte239fps
#define kVstSmpte24fps fstUnknown_kVstSmpte24fps
#define kVstSmpte249fps fstUnknown_kVstSmpte249fps
#define kVstSmpte25fps fstUnknown_kVstSmpte25fps
#define kVstSmpte2997dfps fstUnknown_kVstSmpte2997dfps
#define kVstSmpte2997fps fstUnknown_kVstSmpte2997fps
#define kVstSmpte30dfps fstUnknown_kVstSmpte30dfps
#define kVstSmpte30fps fstUnknown_kVstSmpte30fps
#define kVstSmpte599fps fstUnknown_kVstSmpte599fps
#define kVstSmpte60fps fstUnknown_kVstSmpte60fps
#define kVstSmpteFilm16mm fstUnknown_kVstSmpteFilm16mm
#define kVstSmpteFilm35mm fstUnknown_kVstSmpteFilm35mm
#define kVstProcessLevelUser fstUnknown_kVstProcessLevelUser
#define kVstLangEnglish fstUnknown_kVstLangEnglish

// Records whose FST layout differs from what hosts allocate.
#define VstPinProperties fstShort_VstPinProperties
// The two records are renamed the same way, so fst.h defines fstShort_VstPinProperties and
// fstOpen_VstSpeakerArrangement. Any declaration inside fst.h that names these types is bound to
// FST's layout, and the structs near the end of this header then take the plain names.
#define VstSpeakerArrangement fstOpen_VstSpeakerArrangement

// Defined immediately before the include so it is in effect while fst.h is read. This header
// neither tests nor undefines it afterwards.
#define FST2VST 1
#include <pluginterfaces/fst/fst.h>

#undef VstPinProperties
#undef VstSpeakerArrangement

#undef audioMasterIdle
#undef audioMasterPinConnected
#undef audioMasterSetTime
#undef audioMasterGetNumAutomatableParameters
#undef audioMasterGetParameterQuantization
#undef audioMasterIOChanged
#undef audioMasterNeedIdle
#undef audioMasterGetInputLatency
#undef audioMasterGetOutputLatency
#undef audioMasterGetPreviousPlug
#undef audioMasterGetNextPlug
#undef audioMasterWillReplaceOrAccumulate
#undef audioMasterGetAutomationState
#undef audioMasterOfflineStart
#undef audioMasterOfflineRead
#undef audioMasterOfflineWrite
#undef audioMasterOfflineGetCurrentPass
#undef audioMasterOfflineGetCurrentMetaPass
#undef audioMasterSetOutputSampleRate
#undef audioMasterGetOutputSpeakerArrangement
#undef audioMasterVendorSpecific
#undef audioMasterSetIcon
#undef audioMasterGetLanguage
#undef audioMasterOpenWindow
#undef audioMasterCloseWindow
#undef audioMasterGetDirectory
#undef audioMasterUpdateDisplay
#undef audioMasterOpenFileSelector
#undef audioMasterCloseFileSelector
#undef audioMasterEditFile
#undef audioMasterGetChunkFile
#undef audioMasterGetInputSpeakerArrangement

#undef effEditDraw
#undef effEditMouse
#undef effEditTop
#undef effEditSleep
#undef effConnectInput
#undef effConnectOutput
#undef effSetBypass
#undef effGetTailSize
#undef effIdle
#undef effKeysRequired
#undef effBeginSetProgram
#undef effEndSetProgram
#undef effGetNumMidiInputChannels
#undef effGetNumMidiOutputChannels

#undef kSpeakerArrStereoSurround
#undef kSpeakerArrStereoCenter
#undef kSpeakerArrStereoSide
#undef kSpeakerArrStereoCLfe
#undef kSpeakerArr30Cine
#undef kSpeakerArr30Music
#undef kSpeakerArr31Cine
#undef kSpeakerArr31Music
#undef kSpeakerArr40Cine
#undef kSpeakerArr40Music
#undef kSpeakerArr41Cine
#undef kSpeakerArr41Music
#undef kSpeakerArr50
#undef kSpeakerArr51
#undef kSpeakerArr60Cine
#undef kSpeakerArr60Music
#undef kSpeakerArr61Cine
#undef kSpeakerArr61Music
#undef kSpeakerArr70Cine
#undef kSpeakerArr70Music
#undef kSpeakerArr71Cine
#undef kSpeakerArr71Music
#undef kSpeakerArr80Cine
#undef kSpeakerArr80Music
#undef kSpeakerArr81Cine
#undef kSpeakerArr81Music
#undef kSpeakerC
#undef kSpeakerLfe
#undef kSpeakerLs
#undef kSpeakerRs
#undef kSpeakerLc
#undef kSpeakerRc
#undef kSpeakerS
#undef kSpeakerSl
#undef kSpeakerSr
#undef kSpeakerTm
#undef kSpeakerTfl
#undef kSpeakerTfc
#undef kSpeakerTfr
#undef kSpeakerTrl
#undef kSpeakerTrc
#undef kSpeakerTrr
#undef kSpeakerLfe2
#undef kSpeakerUndefined

#undef kVstAutomationReading
#undef kVstAutomationWriting
#undef kVstAutomationUnsupported
#undef kVstPinIsActive
#undef kVstPinUseSpeaker
#undef kVstPinIsStereo
#undef kVstSmpte239fps
#undef kVstSmpte24fps
#undef kVstSmpte249fps
#undef kVstSmpte25fps
#undef kVstSmpte2997dfps
#undef kVstSmpte2997fps
#undef kVstSmpte30dfps
#undef kVstSmpte30fps
#undef kVstSmpte599fps
#undef kVstSmpte60fps
#undef kVstSmpteFilm16mm
#undef kVstSmpteFilm35mm
#undef kVstProcessLevelUser
#undef kVstLangEnglish

// Host requests (audioMaster...), with the numbers real hosts and modules exchange.
enum
{
    // After the #undef lists the plain names are ordinary identifiers again. These unnamed enums
    // therefore declare them in whatever namespace encloses the include, beside FST's other names.
    // Being unscoped, the enumerators convert to int wherever an opcode argument is expected.
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    audioMasterSetTime = 9,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49
};

// Effect requests (eff...) FST has not decoded, and the few it does not declare at all.
enum
{
    // Every entry carries an explicit number. A new entry without one would take the previous
    // value plus one, which is not how these numbers are spaced.
    effGetVu = 9,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditTop = 20,
    effEditSleep = 21,
    effGetNumProgramCategories = 28,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effSetBypass = 44,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79
};

enum
{
    // The arrangement numbers run without gaps from 2 to 27, in the same order as the rename list;
    // this enum names no value below 2.
    kSpeakerArrStereoSurround = 2,
    kSpeakerArrStereoCenter = 3,
    kSpeakerArrStereoSide = 4,
    kSpeakerArrStereoCLfe = 5,
    kSpeakerArr30Cine = 6,
    kSpeakerArr30Music = 7,
    kSpeakerArr31Cine = 8,
    kSpeakerArr31Music = 9,
    kSpeakerArr40Cine = 10,
    kSpeakerArr40Music = 11,
    kSpeakerArr41Cine = 12,
    kSpeakerArr41Music = 13,
    kSpeakerArr50 = 14,
    kSpeakerArr51 = 15,
    kSpeakerArr60Cine = 16,
    kSpeakerArr60Music = 17,
    kSpeakerArr61Cine = 18,
    kSpeakerArr61Music = 19,
    kSpeakerArr70Cine = 20,
    kSpeakerArr70Music = 21,
    kSpeakerArr71Cine = 22,
    kSpeakerArr71Music = 23,
    kSpeakerArr80Cine = 24,
    kSpeakerArr80Music = 25,
    kSpeakerArr81Cine = 26,
    kSpeakerArr81Music = 27
};

enum
{
    // 0x7fffffff is the largest value a signed 32-bit int holds. It fits the enum's int without
    // wrapping and stays far from the small numbers 3 to 19 given to the named speakers.
    kSpeakerUndefined = 0x7fffffff,
    kSpeakerC = 3,
    kSpeakerLfe = 4,
    kSpeakerLs = 5,
    kSpeakerRs = 6,
    kSpeakerLc = 7,
    kSpeakerRc = 8,
    kSpeakerS = 9,
    kSpeakerSl = 10,
    kSpeakerSr = 11,
    kSpeakerTm = 12,
    kSpeakerTfl = 13,
    kSpeakerTfc = 14,
    kSpeakerTfr = 15,
    kSpeakerTrl = 16,
    kSpeakerTrc = 17,
    kSpeakerTrr = 18,
    kSpeakerLfe2 = 19
};

enum
{
    // These are bit flags, not a sequence. Writing is 64 and Reading is 128, so a value with both
    // set is 192, and each flag is tested with a mask. Do not confuse them with kVstAutomationRead
    // and kVstAutomationWrite below, which are whole values 2 and 3.
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7
};

// Answers to audioMasterGetAutomationState.
enum
{
    // This is a sequence and is compared as a whole value. Unsupported is the only one renamed
    // from FST; Off, Read, Write and ReadWrite are new names, so fst.h must not declare them.
    kVstAutomationUnsupported = 0,
    kVstAutomationOff = 1,
    kVstAutomationRead = 2,
    kVstAutomationWrite = 3,
    kVstAutomationReadWrite = 4
};

// VstPinProperties::flags
enum
{
    // One bit each, combined with |. An active stereo pin carries 1 | 2 = 3, and adding
    // kVstPinUseSpeaker makes it 7.
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2
};

enum
{
    // The numbers are not dense: 8 and 9 are not named, so code that maps these codes to frame
    // rates cannot index a table of 14 entries without a hole.
    kVstSmpte24fps = 0,
    kVstSmpte25fps = 1,
    kVstSmpte2997fps = 2,
    kVstSmpte30fps = 3,
    kVstSmpte2997dfps = 4,
    kVstSmpte30dfps = 5,
    kVstSmpteFilm16mm = 6,
    kVstSmpteFilm35mm = 7,
    kVstSmpte239fps = 10,
    kVstSmpte249fps = 11,
    kVstSmpte599fps = 12,
    kVstSmpte60fps = 13
};

enum
{
    // Prefetch is a new name rather than a renamed one, so fst.h declares no enumerator of that
    // name.
    kVstProcessLevelUser = 1,
    kVstProcessLevelPrefetch = 3
};

enum
{
    kVstLangEnglish = 1
};

// The pin record is 128 bytes: hosts hand the module a buffer of that size.
struct VstPinProperties
{
    // Field offsets are label 0, flags 64, arrangementType 68, shortLabel 72 and future 80, giving
    // 64 + 4 + 4 + 8 + 48 = 128, the size checked below. Text copied into label or shortLabel must
    // leave room for its terminator, so at most 63 and 7 characters fit.
    char label[64];
    t_fstInt32 flags;
    t_fstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};

// Hosts allocate (and JUCE computes sizes with) room for eight speakers in the base record.
struct VstSpeakerArrangement
{
    // The size is 4 + 4 + 8 × 112 = 904 bytes. Within this struct, speakers can be indexed only
    // below 8, whatever numChannels says.
    t_fstInt32 type;
    t_fstInt32 numChannels;
    t_fstSpeakerProperties speakers[8];
};

// These asserts turn any layout drift, such as a different fst.h, different packing or a different
// type width, into a compile error here rather than a record that the other side misreads at run
// time.
static_assert (sizeof (VstPinProperties) == 128, "VST 2.4 pin record is 128 bytes");
// The 112-byte check on FST's speaker record is what makes the 904-byte total on the next line
// hold; the two must change together.
static_assert (sizeof (t_fstSpeakerProperties) == 112, "VST 2.4 speaker record is 112 bytes");
static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * 112, "eight speakers in the base record");
// midiData starts at byte 24 of the 32-byte event, which leaves 8 bytes from midiData to the end
// of the record.
static_assert (sizeof (VstMidiEvent) == 32, "VST 2.4 MIDI event is 32 bytes");
static_assert (__builtin_offsetof (VstMidiEvent, midiData) == 24, "MIDI bytes at offset 24");
// These pin the AEffect offsets shared by host and module: the reserved slot at 64, object at 96,
// uniqueID at 112 and processReplacing at 120.
static_assert (__builtin_offsetof (AEffect, resvd1) == 64, "resvd1 at offset 64");
static_assert (__builtin_offsetof (AEffect, object) == 96, "object at offset 96");
static_assert (__builtin_offsetof (AEffect, uniqueID) == 112, "uniqueID at offset 112");
static_assert (__builtin_offsetof (AEffect, processReplacing) == 120, "processReplacing at offset 120");
// The time-info flags word sits at byte 84, after the fields that come before it in the record.
static_assert (__builtin_offsetof (VstTimeInfo, flags) == 84, "time-info flags at offset 84");

#endif
