// Quorvalin.vst3's processing by equivalence, through the raw VST3 interfaces: what a host sends one
// way must sound, and reach the hosted module, as what it sends another way; no expected numbers.
// - A block longer than the prepared maximum against the same frames sent as blocks of the prepared
//   size, with the same events, parameter points and transport: Quorvalin.so's sound, and, with the
//   recording probe in the bundle, the events, parameter values and every field of the time record
//   the module is told in each call.
// - A stop and restart against a fresh instance: Quorvalin.so's sound (and stops from the
//   interface thread while the audio thread processes, for the thread sanitizer).
// (A flush followed by a block against the block carrying the same: the flush rows of
// ProcessRulesTest.)
//
// System time: JUCE's VST2 hosting never forwards the host's system time to a module. It fills the
// time record's nanoSeconds from its own clock at each call and leaves kVstNanosValid clear, so two
// runs cannot share that value: they must agree on the flag, and within a run the readings only go
// forward. (At the play head's side, the VST3 client's position for a piece carries the host's
// system time moved on by the piece's offset; nothing relays it further.)
// QV_BUNDLE_UNDER_TEST names another built bundle to stage.
#include "PrivateTree.h"
#include "ProcessHarness.h"
#include "RecordingProbe.h"
#include "StagedBundle.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace qvtest::process;

constexpr double rate = 48000.0;
constexpr int32 preparedMaximum = 512;

using host::Staged;

Staged& staged (const std::string& innerModule, const std::string& folder)
{
    return host::staged ("process-equivalence", innerModule, folder);
}

std::unique_ptr<host::Plugin> started (const Staged& staged)
{
    std::string error;
    auto plugin = staged.module != nullptr ? host::Plugin::create (*staged.module, error) : nullptr;
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin != nullptr && !plugin->activate (rate, preparedMaximum))
    {
        ADD_FAILURE () << "not activated";
        plugin.reset ();
    }
    return plugin;
}

//==============================================================================
// The host's transport at the start of a passage. A host's block starting `at` frames into the
// passage carries the context a host gives: while playing, the project time moves by the frames and
// the musical time with it at the tempo, and the last bar start is the bar line at or before it;
// the system time and the continuous time move in any case.
struct Transport
{
    bool playing = true;
    double tempo = 120.0;
    int32 numerator = 4, denominator = 4;
    int64 startSample = 0;
};

ProcessContext contextFor (const Transport& transport, int32 at)
{
    ProcessContext c{};
    c.sampleRate = rate;
    c.projectTimeSamples = transport.startSample + (transport.playing ? at : 0);
    c.projectTimeMusic = static_cast<double> (c.projectTimeSamples) / rate * transport.tempo / 60.0;
    const double barLength = 4.0 * transport.numerator / transport.denominator;
    c.barPositionMusic = std::floor (c.projectTimeMusic / barLength) * barLength;
    c.cycleStartMusic = 0.0;
    c.cycleEndMusic = 64.0;
    c.tempo = transport.tempo;
    c.timeSigNumerator = transport.numerator;
    c.timeSigDenominator = transport.denominator;
    c.frameRate.framesPerSecond = 25;
    c.systemTime = 5000000000LL + std::llround (at * 1.0e9 / rate);
    c.continousTimeSamples = 1000 + at;
    c.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid |
              ProcessContext::kBarPositionValid | ProcessContext::kCycleValid | ProcessContext::kSystemTimeValid |
              ProcessContext::kContTimeValid | ProcessContext::kSmpteValid;
    if (transport.playing)
        c.state |= ProcessContext::kPlaying | ProcessContext::kCycleActive;
    return c;
}

// What a host sends over some frames: events and parameter points at offsets from the passage's
// start, and its transport (none: no process context at all).
struct Passage
{
    int32 frames = 4 * preparedMaximum;
    std::vector<Event> events;
    std::vector<host::ParamPoint> points;
    std::optional<Transport> transport;
};

// What a run put out, channel by channel.
using Heard = std::vector<std::vector<float>>;

// The passage in blocks of blockSize frames (one block when it is as long), each with the events and
// points that fall into it; every block's output channels are appended to heard's.
void play (host::Plugin& plugin, const Passage& passage, int32 blockSize, Heard& heard)
{
    for (int32 at = 0; at < passage.frames; at += blockSize)
    {
        const auto frames = std::min (blockSize, passage.frames - at);
        const auto inBlock = [&] (int32 offset) { return offset >= at && offset < at + frames; };
        HostBlock<> block ({frames});
        std::vector<Event> events;
        for (auto e : passage.events)
            if (inBlock (e.sampleOffset))
            {
                e.sampleOffset -= at;
                events.push_back (e);
            }
        std::vector<host::ParamPoint> points;
        for (auto p : passage.points)
            if (inBlock (p.offset))
            {
                p.offset -= at;
                points.push_back (p);
            }
        block.setEvents (std::move (events));
        block.setChanges (points);
        if (passage.transport)
            block.context = contextFor (*passage.transport, at);
        else
            block.data.processContext = nullptr;
        EXPECT_EQ (plugin.processor ()->process (block.data), kResultOk) << "block at " << at;
        heard.resize (block.outBus->channels.size ());
        for (std::size_t c = 0; c < heard.size (); ++c)
            for (std::size_t i = 0; i < block.outBus->channels[c]->size (); ++i)
                heard[c].push_back ((*block.outBus->channels[c])[i]);
    }
}

Event note (int32 offset, int16 pitch)
{
    auto e = noteOn (offset);
    e.noteOn.pitch = pitch;
    return e;
}

//==============================================================================
// Quorvalin.so: notes in three of the four pieces, Volume moved in three of them.
TEST (ProcessEquivalence, LongBlockSoundsAsBlocksOfThePreparedSize)
{
    auto& instrument = staged (QV_INSTRUMENT_MODULE, "instrument");
    auto once = started (instrument), inBlocks = started (instrument);
    ASSERT_NE (once, nullptr);
    ASSERT_NE (inBlocks, nullptr);
    const auto volume = volumeIdOf (*once->controller ());
    ASSERT_NE (volume, kNoParamId);

    Passage passage;
    passage.events = {note (0, 60), note (700, 62), note (1500, 64)};
    passage.points = {{volume, 0, 0.5}, {volume, 900, 0.8}, {volume, 1600, 0.3}};
    passage.transport = Transport{};
    Heard longBlock, blocks;
    play (*once, passage, passage.frames, longBlock);
    play (*inBlocks, passage, preparedMaximum, blocks);
    ASSERT_EQ (longBlock.size (), 2u);
    ASSERT_EQ (blocks.size (), 2u);
    EXPECT_TRUE (std::any_of (blocks[0].begin (), blocks[0].end (), [] (float v) { return v != 0.0f; }));
    for (std::size_t c = 0; c < 2; ++c)
    {
        const auto [differs, _] = std::mismatch (longBlock[c].begin (), longBlock[c].end (), blocks[c].begin (), blocks[c].end ());
        EXPECT_EQ (differs, longBlock[c].end ())
            << "channel " << c << " sounds otherwise from frame " << (differs - longBlock[c].begin ());
    }
}

//==============================================================================
// The recording probe's log of one run.
recordingprobe::Log logOf (const Staged& probe)
{
    void* module = dlopen (qvtest::PrivateTree::inBundleOf (probe.bundle).c_str (), RTLD_NOW | RTLD_NOLOAD);
    auto accessor = module != nullptr ? reinterpret_cast<recordingprobe::LogAccessor> (
                                            dlsym (module, recordingprobe::logAccessorName))
                                      : nullptr;
    const auto* log = accessor != nullptr ? accessor () : nullptr;
    if (module != nullptr)
        dlclose (module);
    if (log == nullptr)
    {
        ADD_FAILURE () << "the probe keeps no log";
        return {};
    }
    return *log;
}

// Where the two runs told the module different things, call by call; empty when they agree.
std::string differences (const recordingprobe::Log& one, const recordingprobe::Log& other)
{
    std::ostringstream out;
    out.precision (9);
    if (one.numCalls != other.numCalls)
        out << one.numCalls << " calls against " << other.numCalls << "\n";
    for (int32 i = 0; i < std::min ({one.numCalls, other.numCalls, recordingprobe::maxCalls}); ++i)
    {
        const auto& a = one.calls[i];
        const auto& b = other.calls[i];
        const auto field = [&] (const char* name, auto x, auto y, bool same)
        {
            if (!same)
                out << "call " << i << ": " << name << " " << x << " against " << y << "\n";
        };
        const auto exact = [&] (const char* name, auto x, auto y) { field (name, x, y, x == y); };
        // Musical positions are sums of the host's and the plug-in's own arithmetic.
        const auto close = [&] (const char* name, double x, double y)
        { field (name, x, y, std::abs (x - y) <= 1.0e-9 * std::max (1.0, std::abs (x))); };

        exact ("frames", a.frames, b.frames);
        for (int p = 0; p < recordingprobe::numParameters; ++p)
            exact ("parameter", a.parameters[p], b.parameters[p]);
        exact ("events", a.numEvents, b.numEvents);
        for (int32 e = 0; e < std::min ({a.numEvents, b.numEvents, recordingprobe::maxEventsPerCall}); ++e)
        {
            const auto& x = a.events[e];
            const auto& y = b.events[e];
            exact ("event type", x.type, y.type);
            exact ("event frame", x.deltaFrames, y.deltaFrames);
            exact ("event size", x.size, y.size);
            if (std::memcmp (x.bytes, y.bytes, sizeof (x.bytes)) != 0)
                out << "call " << i << ": event " << e << " has other bytes\n";
        }
        exact ("time answered", a.timeAnswered, b.timeAnswered);
        const auto &s = a.time, &t = b.time;
        exact ("flags", s.flags, t.flags);
        exact ("samplePos", s.samplePos, t.samplePos);
        exact ("sampleRate", s.sampleRate, t.sampleRate);
        // The rest only where the flags (the same in both runs by now) say the module may read it.
        namespace flag = recordingprobe::timeFlags;
        const auto valid = [&] (std::int32_t f) { return (s.flags & f) != 0; };
        if (valid (flag::ppqPosValid))
            close ("ppqPos", s.ppqPos, t.ppqPos);
        if (valid (flag::tempoValid))
            exact ("tempo", s.tempo, t.tempo);
        if (valid (flag::barsValid))
            close ("barStartPos", s.barStartPos, t.barStartPos);
        if (valid (flag::cyclePosValid))
        {
            exact ("cycleStartPos", s.cycleStartPos, t.cycleStartPos);
            exact ("cycleEndPos", s.cycleEndPos, t.cycleEndPos);
        }
        if (valid (flag::timeSigValid))
        {
            exact ("timeSigNumerator", s.timeSigNumerator, t.timeSigNumerator);
            exact ("timeSigDenominator", s.timeSigDenominator, t.timeSigDenominator);
        }
        if (valid (flag::clockValid))
            exact ("samplesToNextClock", s.samplesToNextClock, t.samplesToNextClock);
        if (valid (flag::smpteValid))
        {
            exact ("smpteFrameRate", s.smpteFrameRate, t.smpteFrameRate);
            exact ("smpteOffset", s.smpteOffset, t.smpteOffset);
        }
        if (valid (flag::nanosValid))
            exact ("nanoSeconds", s.nanoSeconds, t.nanoSeconds);
    }
    return out.str ();
}

// The hosting's own clock, as each call of a run read it: it may only go forward.
bool clockGoesForward (const recordingprobe::Log& log)
{
    for (int32 i = 1; i < std::min (log.numCalls, recordingprobe::maxCalls); ++i)
        if (log.calls[i].time.nanoSeconds < log.calls[i - 1].time.nanoSeconds)
            return false;
    return true;
}

struct TransportCase
{
    const char* name;
    std::optional<Transport> transport;
};

void PrintTo (const TransportCase& c, std::ostream* out)
{
    *out << c.name;
}

class LongBlockTellsTheModule : public testing::TestWithParam<TransportCase>
{
};

// Notes, a system-exclusive message and a controller across the pieces; the probe's first
// parameter moved in three pieces, its third once in the first.
TEST_P (LongBlockTellsTheModule, WhatBlocksOfThePreparedSizeTell)
{
    auto& probe = staged (QV_RECORDING_PROBE, "recorder");
    static const uint8 sysex[12] = {0x7e, 0x7f, 0x06, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01};
    Event controller{};
    controller.type = Event::kLegacyMIDICCOutEvent;
    controller.sampleOffset = 1700;
    controller.midiCCOut.controlNumber = 7;
    controller.midiCCOut.value = 99;
    auto dump = dataEvent (sysex, sizeof (sysex));
    dump.sampleOffset = 1300;

    Passage passage;
    passage.events = {note (10, 60), note (600, 61), note (1100, 62), dump, controller, note (2000, 63)};
    passage.points = {{0, 0, 0.2}, {0, 800, 0.6}, {0, 1900, 0.9}, {2, 300, 0.4}};
    passage.transport = GetParam ().transport;

    Heard heard;
    auto once = started (probe);
    ASSERT_NE (once, nullptr);
    play (*once, passage, passage.frames, heard);
    const auto longBlock = logOf (probe);
    auto inBlocks = started (probe);
    ASSERT_NE (inBlocks, nullptr);
    play (*inBlocks, passage, preparedMaximum, heard);
    const auto blocks = logOf (probe);

    ASSERT_EQ (blocks.numCalls, passage.frames / preparedMaximum);
    EXPECT_EQ (differences (longBlock, blocks), "");
    EXPECT_TRUE (clockGoesForward (longBlock));
    EXPECT_TRUE (clockGoesForward (blocks));
}

INSTANTIATE_TEST_SUITE_P (
    Transports, LongBlockTellsTheModule,
    testing::Values (TransportCase{"PlayingIn4_4AcrossABarLine", Transport{true, 120.0, 4, 4, 94500}},
                     TransportCase{"PlayingIn7_8AcrossABarLine", Transport{true, 133.0, 7, 8, 74900}},
                     TransportCase{"Stopped", Transport{false, 120.0, 4, 4, 94500}},
                     TransportCase{"WithoutAProcessContext", std::nullopt}),
    [] (const testing::TestParamInfo<TransportCase>& param) { return std::string (param.param.name); });

//==============================================================================
// How a host stops an instance and starts it again.
enum class Stop
{
    deactivation,      // setActive (false), setActive (true)
    processingStopped, // setProcessing (false), setProcessing (true)
    both               // the usual order: processing off, inactive, active, processing on
};

const char* nameOf (Stop stop)
{
    switch (stop)
    {
    case Stop::deactivation:
        return "Deactivation";
    case Stop::processingStopped:
        return "ProcessingStopped";
    default:
        return "ProcessingStoppedAndDeactivation";
    }
}

void PrintTo (Stop stop, std::ostream* out)
{
    *out << nameOf (stop);
}

class StopAndRestart : public testing::TestWithParam<Stop>
{
};

// Before the stop, a note waits in a block without frames (and nothing sounds yet): after the
// restart the instance plays as a fresh one given the same blocks.
TEST_P (StopAndRestart, SoundsAsAFreshInstance)
{
    auto& instrument = staged (QV_INSTRUMENT_MODULE, "instrument");
    auto restarted = started (instrument);
    ASSERT_NE (restarted, nullptr);
    auto& plugin = *restarted;
    const auto volume = volumeIdOf (*plugin.controller ());

    Passage before;
    before.frames = preparedMaximum;
    Heard ignored;
    play (plugin, before, preparedMaximum, ignored);
    HostBlock<> held ({0});
    held.setEvents ({noteOn (0)});
    ASSERT_EQ (plugin.processor ()->process (held.data), kResultOk);

    const auto stop = GetParam ();
    if (stop != Stop::deactivation)
        plugin.processor ()->setProcessing (false);
    if (stop != Stop::processingStopped)
    {
        plugin.component ()->setActive (false);
        plugin.component ()->setActive (true);
    }
    if (stop != Stop::deactivation)
        plugin.processor ()->setProcessing (true);

    Passage after;
    after.events = {note (200, 60)};
    after.points = {{volume, 0, 0.6}};
    Heard heard, fresh;
    play (plugin, after, preparedMaximum, heard);
    auto freshInstance = started (instrument);
    ASSERT_NE (freshInstance, nullptr);
    play (*freshInstance, after, preparedMaximum, fresh);
    ASSERT_FALSE (fresh.empty ());
    ASSERT_TRUE (std::any_of (fresh[0].begin (), fresh[0].end (), [] (float v) { return v != 0.0f; }));
    EXPECT_TRUE (heard == fresh);
}

// A host's interface thread stops and restarts processing while its audio thread still sends
// blocks (the SDK lets either thread call setProcessing): the held events belong to the audio thread,
// and a stop only marks them for it to drop. Afterwards the instance still plays held notes.
TEST (StopAndRestart, FromTheInterfaceThreadWhileBlocksRun)
{
    auto& instrument = staged (QV_INSTRUMENT_MODULE, "instrument");
    auto plugin = started (instrument);
    ASSERT_NE (plugin, nullptr);
    auto& processor = *plugin->processor ();

    std::atomic<bool> audioDone{false};
    std::thread audio (
        [&]
        {
            for (int i = 0; i < 500; ++i)
            {
                HostBlock<> held ({0});
                held.setEvents ({noteOn (0)});
                processor.process (held.data);
                HostBlock<> block ({64});
                processor.process (block.data);
            }
            audioDone = true;
        });
    for (int stops = 0; stops < 200 || !audioDone; ++stops)
    {
        processor.setProcessing (false);
        processor.setProcessing (true);
    }
    audio.join ();

    HostBlock<> held ({0});
    held.setEvents ({noteOn (0)});
    processor.process (held.data);
    HostBlock<> next ({64});
    ASSERT_EQ (processor.process (next.data), kResultOk);
    EXPECT_TRUE (next.anySound ());
}

INSTANTIATE_TEST_SUITE_P (Stops, StopAndRestart,
                          testing::Values (Stop::deactivation, Stop::processingStopped, Stop::both),
                          [] (const testing::TestParamInfo<Stop>& param) { return std::string (nameOf (param.param)); });

} // namespace
