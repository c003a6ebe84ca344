// Parameters and the program through the host's requests: table, clamping, display texts, the
// program name rules and the notices the host receives.
#include "HostedInstrument.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace qvtest;

namespace
{
// The buffer is filled with '#' and ended at its last byte, so the result is exactly what the
// module wrote up to its terminator, or 63 '#' if nothing was written.
std::string paramText (Instance& plug, int opcode, int index)
{
    char text[64];
    std::memset (text, '#', sizeof text);
    text[sizeof text - 1] = 0;
    plug.dispatch (opcode, index, 0, text);
    return text;
}

std::string programName (Instance& plug)
{
    char text[256];
    std::memset (text, '#', sizeof text);
    plug.dispatch (wire::effGetProgramName, 0, 0, text);
    // strnlen stops at the buffer's end, so a buffer left without terminator reads as 256 bytes
    // instead of running past the array.
    return std::string (text, strnlen (text, sizeof text));
}
} // namespace

TEST (Parameters, DefaultsAfterConstruction)
{
    Instance plug;
    ASSERT_TRUE (plug);
    const float expected[5] = {0.0f, 0.9f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (plug.getParameter (i), expected[i]) << i;
    EXPECT_EQ (programName (plug), "Quorvalin!");
    // Without a note the voice renders pure zeros.
    EXPECT_EQ (firstNonZero (plug.render (2048)), -1) << "the voice is silent";
}

TEST (Parameters, ValuesAreClampedAndNonNumbersBecomeZero)
{
    Instance plug;
    ASSERT_TRUE (plug);
    const float inf = std::numeric_limits<float>::infinity ();
    struct Case
    {
        float in;
        float stored;
    };
    // Values outside [0, 1] go to the nearest end, NaN goes to 0, and a tiny positive value such
    // as 1e-30 is kept unchanged.
    const Case cases[] = {{0.3f, 0.3f},  {1.7f, 1.0f}, {-0.5f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f},
                          {-0.0f, 0.0f}, {inf, 1.0f},  {-inf, 0.0f},  {NAN, 0.0f},  {1e-30f, 1e-30f}};
    for (const Case& c : cases)
    {
        // Each case first resets to 0.5, so a write that changed nothing would show 0.5 instead of
        // the expected value.
        plug.setParameter (1, 0.5f);
        plug.setParameter (1, c.in);
        EXPECT_EQ (plug.getParameter (1), c.stored) << c.in;
    }
}

TEST (Parameters, OutOfRangeIndicesChangeNothing)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // Reads at these indices give 0, and the five stored values stay at their defaults afterwards.
    for (int index : {-1, 5, 1024, std::numeric_limits<int>::min (), std::numeric_limits<int>::max ()})
    {
        plug.setParameter (index, 0.7f);
        EXPECT_EQ (plug.getParameter (index), 0.0f) << index;
    }
    const float expected[5] = {0.0f, 0.9f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (plug.getParameter (i), expected[i]) << i;
}

TEST (Parameters, NamesLabelsAndDisplayTexts)
{
    Instance plug;
    ASSERT_TRUE (plug);
    EXPECT_EQ (paramText (plug, wire::effGetParamName, 1), "Volume");
    for (int index : {0, 2, 3, 4, 5, -1})
    {
        // A 'q'-filled buffer shows that the name request writes nothing for any index but 1.
        char untouched[16];
        std::memset (untouched, 'q', sizeof untouched);
        plug.dispatch (wire::effGetParamName, index, 0, untouched);
        for (char c : untouched)
            ASSERT_EQ (c, 'q') << "name of " << index << " wrote into the buffer";
        EXPECT_EQ (paramText (plug, wire::effGetParamDisplay, index), "") << index;
        // Indices without a name still get an empty display text and a label of one space,
        // including -1 and 5.
        EXPECT_EQ (paramText (plug, wire::effGetParamLabel, index), " ") << index;
    }
    struct Case
    {
        float volume;
        const char* text;
    };
    // The expected texts follow 40 × (volume − 1) dB with the fraction dropped: 0.5 gives −20,
    // 0.001 gives −39.96 shown as −39, 0.99 gives −0.4 shown as 0, and 1.7 is clamped to 1 first.
    const Case cases[] = {{0.9f, "-4 dB"},   {0.5f, "-20 dB"}, {0.99f, "0 dB"},    {0.0f, "-40 dB"},
                          {0.875f, "-5 dB"}, {1.0f, "0 dB"},   {0.001f, "-39 dB"}, {1.7f, "0 dB"}};
    for (const Case& c : cases)
    {
        plug.setParameter (1, c.volume);
        EXPECT_EQ (paramText (plug, wire::effGetParamDisplay, 1), c.text) << c.volume;
    }
    // Null buffers are ignored, not written.
    EXPECT_EQ (plug.dispatch (wire::effGetParamDisplay, 1, 0, nullptr), 0);
    EXPECT_EQ (plug.dispatch (wire::effGetParamName, 1, 0, nullptr), 0);
    EXPECT_EQ (plug.dispatch (wire::effGetParamLabel, 1, 0, nullptr), 0);
}

TEST (Program, NameRules)
{
    struct Case
    {
        std::string given;
        std::string stored;
    };
    const std::string forty (40, 'a');
    // Names are cut to 24 bytes and end at the first byte that is not printable; 0x7F and '~'
    // count as printable, a tab or any byte from 0x80 does not, and a name with nothing left keeps
    // the default.
    const Case cases[] = {
        {"Bright", "Bright"},   {forty, std::string (24, 'a')},
        {"abcde\t1", "abcde"},  {"\tTabbed", "Quorvalin!"},
        {"", "Quorvalin!"},     {"\xE9t\xE9", "Quorvalin!"},
        {"caf\xC3\xA9", "caf"}, {"tilde~", "tilde~"},
        {"del\x7F", "del\x7F"}, {std::string (1000, 'z'), std::string (24, 'z')},
    };
    for (const Case& c : cases)
    {
        // A fresh instance per case, so the default name is what an emptied name falls back to.
        Instance plug;
        ASSERT_TRUE (plug);
        std::string text = c.given;
        plug.dispatch (wire::effSetProgramName, 0, 0, text.data ());
        EXPECT_EQ (programName (plug), c.stored) << '"' << c.given << '"';
    }
}

TEST (Program, NameReadsAtMost255BytesOfTheHostText)
{
    Instance plug;
    ASSERT_TRUE (plug);
    // 255 printable bytes with no terminator: reading one more byte would leave the buffer.
    std::vector<char> unterminated (255, 'k');
    // An exact 255-byte heap block, so a memory checker reports any read past it.
    auto* exact = new char[255];
    std::memcpy (exact, unterminated.data (), 255);
    plug.dispatch (wire::effSetProgramName, 0, 0, exact);
    delete[] exact;
    EXPECT_EQ (programName (plug), std::string (24, 'k'));
    // A null name is refused with 0 and leaves the stored name as it was.
    EXPECT_EQ (plug.dispatch (wire::effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ (programName (plug), std::string (24, 'k'));
}

TEST (Program, GetProgramNameWritesAtMost25Bytes)
{
    Instance plug;
    ASSERT_TRUE (plug);
    std::string name (30, 'n');
    plug.dispatch (wire::effSetProgramName, 0, 0, name.data ());
    char buffer[64];
    std::memset (buffer, '#', sizeof buffer);
    plug.dispatch (wire::effGetProgramName, 0, 0, buffer);
    // A 30-byte name comes back as 24 bytes and a terminator at offset 24; offset 25 keeps its
    // '#'.
    EXPECT_EQ (buffer[24], 0);
    EXPECT_EQ (buffer[25], '#');
    EXPECT_EQ (plug.dispatch (wire::effGetProgramName, 0, 0, nullptr), 0);
}

TEST (Program, IndexedNameOnlyForProgramZero)
{
    Instance plug;
    ASSERT_TRUE (plug);
    char text[64];
    // For index 0 the value argument, here -1, plays no part.
    EXPECT_EQ (plug.dispatch (wire::effGetProgramNameIndexed, 0, -1, text), 1);
    EXPECT_STREQ (text, "Quorvalin!");
    for (int index : {1, -1, 128})
    {
        std::memset (text, '#', sizeof text);
        EXPECT_EQ (plug.dispatch (wire::effGetProgramNameIndexed, index, 0, text), 0) << index;
        // Refused indices leave every byte of the buffer as filled.
        for (char c : text)
            ASSERT_EQ (c, '#') << "written for index " << index;
    }
    EXPECT_EQ (plug.dispatch (wire::effGetProgramNameIndexed, 0, 0, nullptr), 0);
}

TEST (Program, SetProgramZeroUpdatesTheDisplayOthersAreIgnored)
{
    Instance plug;
    ASSERT_TRUE (plug);
    plug.setParameter (1, 0.4f);
    struct Case
    {
        VstIntPtr program;
        int updates;
    };
    // 1 << 32 has zero low 32 bits, so it checks that the program number is not cut to 32 bits,
    // which would select program 0 and update the display.
    const Case cases[] = {{0, 1}, {1, 0}, {-1, 0}, {VstIntPtr{1} << 32, 0}};
    for (const Case& c : cases)
    {
        plug.host ().clear ();
        plug.dispatch (wire::effSetProgram, 0, c.program);
        EXPECT_EQ (plug.host ().count (wire::audioMasterUpdateDisplay), c.updates) << c.program;
        // The display update is the only host call that program 0 causes.
        EXPECT_EQ (plug.host ().calls ().size (), static_cast<std::size_t> (c.updates));
        EXPECT_EQ (plug.dispatch (wire::effGetProgram), 0);
        // Selecting program 0 keeps parameter 1 at 0.4 instead of resetting it to the default 0.9.
        EXPECT_FLOAT_EQ (plug.getParameter (1), 0.4f) << "program 0 holds the stored values";
    }
}
