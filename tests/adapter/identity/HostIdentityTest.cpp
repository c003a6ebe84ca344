// The host identity answers through their own entry points and the seams for the executable's
// name and the host kind.
#include "HostIdentity.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using hostidentity::HostKind;

namespace
{
// Calls the seam into a buffer filled with a marker, so the test sees what was written.
std::string reportedName (const char* executable, HostKind kind, std::size_t* bytesTouched = nullptr)
{
    // 128 bytes of 0x5a marker, well past the 62-byte name cap plus its NUL, so any write beyond
    // the name stays visible.
    std::array<char, 128> buffer;
    buffer.fill ('\x5a');
    hostidentity::composeReportedHostName (executable, kind, buffer.data ());
    if (bytesTouched != nullptr)
    {
        // Walks back over trailing marker bytes: for REAPER the NUL at index 6 is the last written
        // byte, giving 7.
        std::size_t last = buffer.size ();
        while (last > 0 && buffer[last - 1] == '\x5a')
            --last;
        *bytesTouched = last;
    }
    // Only the text up to the first NUL is compared.
    return std::string (buffer.data ());
}

std::string repeat (const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

// The extra arguments 7, 9, null and 1.5 are arbitrary: each answer depends on the opcode alone,
// e.g. 16 gives 44100 and 17 gives 512, the unattached sample rate and block size.
TEST (HostIdentity, GeneralAnswersFollowTheTable)
{
    struct Case
    {
        std::int32_t opcode;
        std::intptr_t answer;
    };
    const Case cases[] = {
        {1, 2400}, {2, 0},  {11, 0}, {16, 44100}, {17, 512}, {24, 1},      {30, 0}, {34, 257},
        {0, 0},    {3, 0},  {5, 0},  {6, 0},      {7, 0},    {13, 0},      {23, 0}, {38, 0},
        {42, 0},   {44, 0}, {45, 0}, {46, 0},     {100, 0},  {INT_MAX, 0}, {-1, 0}, {INT_MIN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (answerGeneralHostOpcode (c.opcode, 7, 9, nullptr, 1.5f), c.answer)
            << "request " << c.opcode;
}

// Opcodes the table does not answer return 0 and leave the ptr buffer untouched, checked byte by
// byte against the marker.
TEST (HostIdentity, RequestsNotOursWriteNothing)
{
    std::array<char, 64> buffer;
    for (std::int32_t opcode : {0, 3, 13, 35, 38, 41, 45, 47, 48, 100, INT_MAX, -5})
    {
        buffer.fill ('\x5a');
        EXPECT_EQ (answerGeneralHostOpcode (opcode, 0, 0, buffer.data (), 0.0f), 0) << opcode;
        for (char b : buffer)
            ASSERT_EQ (b, '\x5a') << "request " << opcode << " wrote into ptr";
    }
}

TEST (HostIdentity, VendorStringIsFiveBytesAndNullIsAnsweredOne)
{
    std::array<unsigned char, 16> buffer;
    buffer.fill (0x5a);
    // Opcode 32 writes four letters and their NUL, five bytes, and byte 5 keeps the marker.
    EXPECT_EQ (answerGeneralHostOpcode (32, 0, 0, buffer.data (), 0.0f), 1);
    EXPECT_EQ (std::memcmp (buffer.data (), "KVQZ", 5), 0);
    EXPECT_EQ (buffer[5], 0x5a);
    // A null ptr is still answered 1, with nothing written.
    EXPECT_EQ (answerGeneralHostOpcode (32, 0, 0, nullptr, 0.0f), 1);

    buffer.fill (0x5a);
    // The vendor code depends on host kind: reason gives PROP, while reaper gives the same KVQZ as
    // this process.
    hostidentity::composeVendorCode (HostKind::reason, reinterpret_cast<char*> (buffer.data ()));
    EXPECT_EQ (std::memcmp (buffer.data (), "PROP", 5), 0);
    EXPECT_EQ (buffer[5], 0x5a);
    hostidentity::composeVendorCode (HostKind::reaper, reinterpret_cast<char*> (buffer.data ()));
    EXPECT_EQ (std::memcmp (buffer.data (), "KVQZ", 5), 0);
    // A null buffer is accepted and must not be written through.
    hostidentity::composeVendorCode (HostKind::other, nullptr);
}

TEST (HostIdentity, ProductStringOfThisProcess)
{
    // The test program's name holds no fragment and JUCE knows it as no particular host.
    char buffer[64] = {};
    EXPECT_EQ (answerGeneralHostOpcode (33, 0, 0, buffer, 0.0f), 1);
    EXPECT_STREQ (buffer, "Dervantis");
    // Asking with no buffer still reports success.
    EXPECT_EQ (getReportedHostName (nullptr), 1);
    EXPECT_EQ (answerGeneralHostOpcode (33, 0, 0, nullptr, 0.0f), 1);
}

// An executable name holding one of the known fragments, whatever its case, is reported whole in
// upper case; a reason or reaper host kind overrides the name; anything else gives Dervantis.
TEST (HostIdentity, ProductNameFromExecutableAndHostKind)
{
    struct Case
    {
        const char* executable;
        HostKind kind;
        const char* expected;
    };
    // For example Maschine 2.exe keeps its suffix as MASCHINE 2.EXE, but reaper.exe under the
    // reaper kind becomes plain REAPER because the kind wins.
    const Case cases[] = {
        {"Maschine 2", HostKind::other, "MASCHINE 2"},
        {"Maschine 2.exe", HostKind::other, "MASCHINE 2.EXE"},
        {"Komplete Kontrol", HostKind::other, "KOMPLETE KONTROL"},
        {"reaper", HostKind::other, "REAPER"},
        {"reaper.exe", HostKind::reaper, "REAPER"},
        {"Reason", HostKind::other, "REASON"},
        {"anything", HostKind::reason, "REASON"},
        {"Maschine 2", HostKind::reason, "REASON"},
        {"Komplete Kontrol", HostKind::reaper, "REAPER"},
        {"Host", HostKind::other, "Dervantis"},
        {"bitwig-studio", HostKind::other, "Dervantis"},
        {"", HostKind::other, "Dervantis"},
        {nullptr, HostKind::other, "Dervantis"},
        {"", HostKind::reaper, "REAPER"},
        // Upper-casing is Unicode-aware and independent of the process locale.
        {"maschine-\xc3\xa9t\xc3\xa9", HostKind::other, "MASCHINE-\xc3\x89T\xc3\x89"},
        // Bytes that are not UTF-8 become U+FFFD, so the text handed out is always valid UTF-8.
        {"reaper\xff", HostKind::other, "REAPER\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (reportedName (c.executable, c.kind), c.expected)
            << (c.executable != nullptr ? c.executable : "(null)") << " kind " << static_cast<int> (c.kind);
}

TEST (HostIdentity, LongNamesAreCutAtWholeCharactersWithin62Bytes)
{
    struct Case
    {
        std::string executable;
        std::string expected;
    };
    const std::string euro = "\xe2\x82\xac";                 // three bytes, its own upper case
    // 9 bytes of prefix plus 51 x's makes 60, leaving 2 bytes below the 62-byte limit.
    const std::string base = "komplete-" + repeat ("x", 51); // 60 bytes
    const Case cases[] = {
        // 70 bytes: the euro sign would span bytes 61 to 63, so the name stops before it.
        {base + euro + repeat ("y", 7), "KOMPLETE-" + repeat ("X", 51)},
        // The same sign one byte earlier fits exactly (59 + 3 = 62).
        {"komplete-" + repeat ("x", 50) + euro + repeat ("y", 8), "KOMPLETE-" + repeat ("X", 50) + euro},
        // A two-byte character across the limit (61 + 2 > 62).
        {"maschine" + repeat ("m", 53) + "\xc3\xa9" + "zz", "MASCHINE" + repeat ("M", 53)},
        // Plain ASCII is cut at exactly 62 bytes; the fragment may lie beyond the cut.
        {repeat ("a", 62) + "reason", repeat ("A", 62)},
        {repeat ("a", 200) + "reaper", repeat ("A", 62)},
    };
    for (const auto& c : cases)
    {
        // touched counts bytes up to the last non-marker one, the NUL included.
        std::size_t touched = 0;
        const auto name = reportedName (c.executable.c_str (), HostKind::other, &touched);
        EXPECT_EQ (name, c.expected) << c.executable;
        EXPECT_LE (name.size (), hostidentity::maxProductNameBytes);
        // With the cut at 62 the NUL lands at byte 62 at most, so touched is 63 or less and
        // nothing past it changes.
        EXPECT_EQ (touched, name.size () + 1) << "only the name and its NUL are written";
    }
}

// Nine capability texts are claimed; a match must be whole and exact in case, so a trailing space,
// a missing last letter, a capitalised first letter or null all fail.
TEST (HostIdentity, CapabilitiesMatchExactlyAndCaseSensitively)
{
    struct Case
    {
        const char* text;
        bool claimed;
    };
    const Case cases[] = {
        {"supplyIdle", true},
        {"sendVstEvents", true},
        {"sendVstMidiEvent", true},
        {"sendVstTimeInfo", true},
        {"receiveVstEvents", true},
        {"receiveVstMidiEvent", true},
        {"supportShell", true},
        {"sizeWindow", true},
        {"shellCategory", true},
        {"SendVstMidiEvent", false},
        {"receiveVstTimeInfo", false},
        {"sizeWindow ", false},
        {"sizeWindo", false},
        {"", false},
        {"offline", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (hostidentity::isClaimedCapability (c.text), c.claimed) << (c.text ? c.text : "(null)");
        // Opcode 37 gives the same verdict through the general entry point, 1 for claimed and 0
        // otherwise.
        EXPECT_EQ (answerGeneralHostOpcode (37, 0, 0, const_cast<char*> (c.text), 0.0f), c.claimed ? 1 : 0);
    }
}

TEST (HostIdentity, CapabilityTextWithoutTerminatorIsReadOnlyAsFarAsNeeded)
{
    // Each capability followed by one more byte and no NUL, in a heap block of exactly that size:
    // the comparison must stop inside it (ASan reports any read past the end).
    const char* capabilities[] = {"supplyIdle",      "sendVstEvents",    "sendVstMidiEvent",
                                  "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
                                  "supportShell",    "sizeWindow",       "shellCategory"};
    for (const char* capability : capabilities)
    {
        // Copies the text without its NUL; adding 's' makes it one byte longer than the claimed
        // text, so the match must fail at that byte and read no further.
        std::vector<char> text (capability, capability + std::strlen (capability));
        text.push_back ('s');
        EXPECT_FALSE (hostidentity::isClaimedCapability (text.data ())) << capability;
    }

    // One byte with no NUL: no claimed text begins with q, so the first byte alone must end the
    // comparison.
    std::vector<char> unrelated (1, 'q');
    EXPECT_FALSE (hostidentity::isClaimedCapability (unrelated.data ()));
}

// The name is what follows the last slash, the whole text when there is no slash, and empty for a
// trailing slash or null.
TEST (HostIdentity, ExecutableFileNameIsTheLastPathComponent)
{
    EXPECT_STREQ (hostidentity::fileNameOfPath ("/usr/bin/reaper"), "reaper");
    EXPECT_STREQ (hostidentity::fileNameOfPath ("/opt/Native Instruments/Maschine 2"), "Maschine 2");
    EXPECT_STREQ (hostidentity::fileNameOfPath ("reaper"), "reaper");
    EXPECT_STREQ (hostidentity::fileNameOfPath ("/dir/"), "");
    EXPECT_STREQ (hostidentity::fileNameOfPath (nullptr), "");
}

// General requests include the vendor, product and capability queries (32, 33, 37), and the tested
// opcodes above 44 and below 0 are general too; every other opcode from 0 to 44 is bound to the
// instance.
TEST (HostIdentity, OnlyGeneralRequestsBypassAnAttachedInstance)
{
    // The requests JUCE's attached instance passes on rather than answering itself.
    const std::int32_t general[] = {1,  2,  5,  11, 30,   32,      33, 34,     37,
                                    45, 46, 49, 50, 1000, INT_MAX, -1, INT_MIN};
    const std::int32_t bound[] = {0,  3,  4,  6,  7,  8,  9,  10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                  22, 23, 24, 25, 26, 27, 28, 29, 31, 35, 36, 38, 39, 40, 41, 42, 43, 44};
    for (auto opcode : general)
        EXPECT_FALSE (hostidentity::isInstanceBoundRequest (opcode)) << opcode;
    for (auto opcode : bound)
        EXPECT_TRUE (hostidentity::isInstanceBoundRequest (opcode)) << opcode;
}

TEST (HostIdentity, ConcurrentFirstUseGivesOneAnswer)
{
    // Every thread asks first at the same moment: the one-time host detections must settle once.
    constexpr int numThreads = 8;
    // One slot per thread, each written only by its own thread and read after join, so the vectors
    // need no lock.
    std::vector<std::string> vendors (numThreads), products (numThreads);
    std::vector<std::thread> threads;
    // Threads spin on go so that their first requests overlap rather than run one after another.
    std::atomic<bool> go{false};
    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                while (!go.load ())
                    std::this_thread::yield ();
                // 8 bytes hold the five-byte vendor answer; 64 hold Dervantis and its NUL.
                char vendor[8] = {}, product[64] = {};
                // Even threads ask for the vendor first and odd ones for the product first, so
                // both one-time detections are raced from either side.
                answerGeneralHostOpcode (i % 2 == 0 ? 32 : 33, 0, 0, i % 2 == 0 ? vendor : product, 0.0f);
                answerGeneralHostOpcode (i % 2 == 0 ? 33 : 32, 0, 0, i % 2 == 0 ? product : vendor, 0.0f);
                vendors[static_cast<std::size_t> (i)] = vendor;
                products[static_cast<std::size_t> (i)] = product;
            });
    go = true;
    for (auto& t : threads)
        t.join ();
    // Every thread must see the same vendor and product whichever call ran first.
    for (int i = 0; i < numThreads; ++i)
    {
        EXPECT_EQ (vendors[static_cast<std::size_t> (i)], "KVQZ");
        EXPECT_EQ (products[static_cast<std::size_t> (i)], "Dervantis");
    }
}
