// Save and restore through the adapter itself, per wrapper kind, with a table of blocks: what the
// hosted module ends up holding and which chunk (if any) it is handed.
#include "AdapterFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace adaptertest;
using Bytes = std::vector<unsigned char>;

namespace
{
// recordValue reads floats from offset 0 and recordName reads text from offset 8192, so the record
// holds 2048 float slots followed by 32 bytes from the name on.
constexpr std::size_t programRecordSize = 8224;

// The block is copied into a vector, so blocks can be compared with == and read with intAt and
// floatAt.
Bytes save (AdapterAudioProcessor& adapter)
{
    juce::MemoryBlock block;
    adapter.getStateInformation (block);
    const auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

void restore (AdapterAudioProcessor& adapter, const Bytes& block)
{
    // The vector's size is passed as an int; an empty vector passes size 0.
    adapter.setStateInformation (block.data(), static_cast<int> (block.size()));
}

float recordValue (const Bytes& record, int index)
{
    // Reads in the machine's byte order, unlike the big-endian floatAt: the expectations below
    // depend on the record handed to the module holding floats in memory order.
    float v;
    std::memcpy (&v, record.data() + 4 * index, sizeof v);
    return v;
}

std::string recordName (const Bytes& record)
{
    // The name is read up to its first zero byte.
    return std::string (reinterpret_cast<const char*> (record.data() + 8192));
}

// The VST2 program image as JUCE's VST3 client hands it on after migration: from the program's
// byte-size word on.
Bytes shiftedProgramImage (const char* name, std::initializer_list<float> values)
{
    // Holds a zero size word, the "FxCk" tag, two words of 1 around the same ID the default block
    // carries at offset 16, the value count, the name padded to 28 bytes, and then each value in
    // big-endian order.
    Bytes b;
    appendInt (b, 0);
    b = concat ({ b, text ("FxCk") });
    appendInt (b, 1);
    appendInt (b, 0x51765473);
    appendInt (b, 1);
    appendInt (b, static_cast<std::int32_t> (values.size()));
    appendText (b, name, 28);
    for (float v : values)
        appendFloat (b, v);
    return b;
}

// Holds the "VstW" tag and the words 8, 1 and 0, then a 156-byte bank header with "CcnK" at 0 and
// "FBCh" at 8, then the content's length and the content. The total is 176 bytes plus the content.
Bytes vstW (const Bytes& content)
{
    Bytes b = text ("VstW");
    appendInt (b, 8);
    appendInt (b, 1);
    appendInt (b, 0);
    Bytes bank (156, 0);
    std::memcpy (bank.data(), "CcnK", 4);
    std::memcpy (bank.data() + 8, "FBCh", 4);
    b = concat ({ b, bank });
    appendInt (b, static_cast<std::int32_t> (content.size()));
    return concat ({ b, content });
}

class AdapterState : public ::testing::Test
{
protected:
    // hooksOf leaves its handle open, so each fixture opens the same loaded module again.
    const std::string module = QV_PROBE_MODULE;
    ModuleHooks hooks = hooksOf (module);

    // A VST3 adapter whose module holds 0.75 in parameter 0 and the program name "Saved".
    std::unique_ptr<AdapterAudioProcessor> savedAdapter (juce::AudioProcessor::WrapperType kind = juce::AudioProcessor::wrapperType_VST3)
    {
        // Writes parameter 0 and the program name, which the tests then look for in saved blocks
        // and after restores.
        auto adapter = makeAdapter (module, kind);
        adapter->setParameter (0, 0.75f);
        adapter->changeProgramName (0, "Saved");
        return adapter;
    }
};
} // namespace

TEST_F (AdapterState, DefaultBlockIsTheBankImageThenTheTrailer)
{
    auto adapter = savedAdapter();
    const auto block = save (*adapter);
    // 240 bytes: the tag "CcnK" at 0, "FxBk" at 8, the ID at 16, the first program's "FxCk" at
    // 164, its value count 5 at 180, its name at 184 and its values from 212. That gives 212 + 5 ×
    // 4 = 232 bytes of image, plus an 8-byte trailer.
    ASSERT_EQ (block.size(), 240u);
    EXPECT_EQ (Bytes (block.begin(), block.begin() + 4), text ("CcnK"));
    EXPECT_EQ (Bytes (block.begin() + 8, block.begin() + 12), text ("FxBk"));
    EXPECT_EQ (intAt (block, 12), 1);
    EXPECT_EQ (intAt (block, 16), 0x51765473);
    EXPECT_EQ (intAt (block, 24), 1);
    EXPECT_EQ (Bytes (block.begin() + 164, block.begin() + 168), text ("FxCk"));
    EXPECT_EQ (intAt (block, 180), 5);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (block.data() + 184)), "Saved");
    EXPECT_EQ (floatAt (block, 212), 0.75f);
    // The trailer is a zero word followed by "KVQZ"; the restore cases below vary that word,
    // called p.
    EXPECT_EQ (Bytes (block.end() - 8, block.end()), concat ({ Bytes (4, 0), text ("KVQZ") }));
}

TEST_F (AdapterState, RoundTripIntoAFreshInstanceUnderEveryDefaultBlockKind)
{
    // AAX writes its own 164-byte store, and AU restores the default block differently (see
    // below), so only these two kinds round-trip.
    for (auto kind : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        const auto block = save (*savedAdapter (kind));
        auto fresh = makeAdapter (module, kind);
        // The fresh instance starts at 0, so reading 0.75 afterwards can only come from the
        // restore.
        ASSERT_EQ (fresh->getParameter (0), 0.0f);
        restore (*fresh, block);
        EXPECT_EQ (fresh->getParameter (0), 0.75f);
        EXPECT_EQ (fresh->getProgramName (0), "Saved");
        // Saving the restored instance gives the same bytes again.
        EXPECT_EQ (save (*fresh), block);
    }
}

TEST_F (AdapterState, Vst3RestoreTableOfBlocks)
{
    auto donor = savedAdapter();
    const auto defaultBlock = save (*donor);
    // The default block without its 8-byte trailer.
    const Bytes image (defaultBlock.begin(), defaultBlock.end() - 8);
    auto hostileImage = image;
    // Offset 180 holds the big-endian count 5, so changing its top byte makes the count
    // 0x7F000005.
    hostileImage[180] = 0x7F; // first program claims about two billion values
    Bytes trailerMinusOne;
    appendInt (trailerMinusOne, -1);
    trailerMinusOne = concat ({ trailerMinusOne, text ("KVQZ") });
    const auto program = shiftedProgramImage ("Migrated", { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f });
    Bytes brokenVstW = vstW (defaultBlock);
    brokenVstW[7] = 0xF0; // header length far beyond the block

    enum Expect
    {
        untouched,  // no chunk, module values unchanged
        restored,   // module holds 0.75 and "Saved"
        rawChunk,   // the block itself arrived as the chunk
        recordChunk // an 8,224-byte program record arrived
    };
    struct Case
    {
        const char* what;
        Bytes block;
        Expect expect;
    };
    // Blocks of 1 or 7 bytes are shorter than the 8-byte trailer and arrive whole as a chunk. A p
    // of -1 or 9 still restores the image. Each VstW layer is unwrapped, even a nested one. An
    // empty VstW or broken counts leave the module alone.
    const Case cases[] = {
        { "empty", {}, untouched },
        { "1 byte", Bytes (1, 0x42), rawChunk },
        { "7 bytes", text ("1234567"), rawChunk },
        { "trailer only", concat ({ Bytes (4, 0), text ("KVQZ") }), untouched },
        { "default block", defaultBlock, restored },
        { "image with p = -1", concat ({ image, trailerMinusOne }), restored },
        { "image with p beyond the programs", concat ({ image, Bytes { 0, 0, 0, 9 }, text ("KVQZ") }), restored },
        { "image without trailer", image, rawChunk },
        { "image whose counts send JUCE's reader outside", concat ({ hostileImage, Bytes (4, 0), text ("KVQZ") }), untouched },
        { "VST2 program image", program, recordChunk },
        { "VST2 program image ending KVQZ", concat ({ program, text ("KVQZ") }), recordChunk },
        { "VstW around a default block", vstW (defaultBlock), restored },
        { "VstW inside VstW", vstW (vstW (defaultBlock)), restored },
        { "broken VstW", brokenVstW, untouched },
        { "VstW with nothing inside", vstW ({}), untouched },
        { "anything else", text ("some other plug-in's state"), rawChunk },
    };

    for (const auto& c : cases)
    {
        // A new adapter for each case, so each starts from the module defaults: parameter 0 at 0
        // and the program named "Probe".
        auto adapter = makeAdapter (module);
        const int chunksBefore = hooks.setChunkCount();
        restore (*adapter, c.block);
        const int chunks = hooks.setChunkCount() - chunksBefore;
        SCOPED_TRACE (c.what);
        switch (c.expect)
        {
            case untouched:
            case restored:
                // Both outcomes mean no chunk was handed over; they differ only in the values the
                // module ends up holding.
                EXPECT_EQ (chunks, 0);
                EXPECT_EQ (adapter->getParameter (0), c.expect == restored ? 0.75f : 0.0f);
                EXPECT_EQ (adapter->getProgramName (0), c.expect == restored ? "Saved" : "Probe");
                break;
            case rawChunk:
                EXPECT_EQ (chunks, 1);
                // The module received exactly the block's bytes, and its parameter 0 is unchanged.
                EXPECT_EQ (hooks.lastChunk(), c.block);
                EXPECT_EQ (adapter->getParameter (0), 0.0f);
                break;
            case recordChunk:
            {
                EXPECT_EQ (chunks, 1);
                const auto record = hooks.lastChunk();
                ASSERT_EQ (record.size(), programRecordSize);
                EXPECT_EQ (recordName (record), "Migrated");
                EXPECT_EQ (recordValue (record, 0), 0.1f);
                // Index 4 is the fifth migrated value, 0.5.
                EXPECT_EQ (recordValue (record, 4), 0.5f);
                EXPECT_EQ (adapter->getParameter (0), 0.0f) << "a module without chunks keeps its values";
                EXPECT_EQ (adapter->getProgramName (0), "Probe");
                break;
            }
        }
    }
}

TEST_F (AdapterState, OtherKindsTakeTheTrailerPathForProgramImagesAndUnwrapNothing)
{
    auto adapter = makeAdapter (module, juce::AudioProcessor::wrapperType_Standalone);
    const int before = hooks.setChunkCount();
    // Under VST3 these same bytes become a record chunk (table above); under Standalone they go
    // down the trailer path.
    restore (*adapter, concat ({ shiftedProgramImage ("Migrated", { 0.1f }), text ("KVQZ") }));
    EXPECT_EQ (hooks.setChunkCount(), before) << "JUCE's reader rejects the image; no chunk";
    // Under VST3, a VstW around a default block restores 0.75 (table above); here parameter 0
    // stays at 0.
    restore (*adapter, vstW (save (*savedAdapter())));
    EXPECT_EQ (adapter->getParameter (0), 0.0f) << "VstW is not unwrapped outside VST3";
}

TEST_F (AdapterState, AaxSaveWritesTheProgramStore)
{
    auto adapter = makeAdapter (module, juce::AudioProcessor::wrapperType_AAX);
    adapter->setParameter (0, 0.75f); // not in the AAX chunk: it carries programStore
    const auto block = save (*adapter);
    // 164 bytes = a 16-byte header, a 64-byte name from offset 16, and 84 bytes of values from
    // offset 80 (21 floats), matching the offsets read in the tests below.
    ASSERT_EQ (block.size(), 164u);
    EXPECT_EQ (Bytes (block.begin(), block.begin() + 4), text ("zqvk"));
    EXPECT_EQ (intAt (block, 4), 0);
    EXPECT_EQ (intAt (block, 8), 5);
    EXPECT_EQ (intAt (block, 12), 1);
    // Parameter 0 was set to 0.75, yet the name and value area is all zero.
    EXPECT_EQ (Bytes (block.begin() + 16, block.end()), Bytes (148, 0));

    // With a chunk-capable module the store is taken from its bank chunk.
    auto withChunk = makeAdapter (QV_CHUNK_MODULE, juce::AudioProcessor::wrapperType_AAX);
    // This store carries the name "FromChunk" and 0.75 as value 3, at 80 + 4 × 3.
    const auto chunkBlock = save (*withChunk);
    ASSERT_EQ (chunkBlock.size(), 164u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (chunkBlock.data() + 16)), "FromChunk");
    EXPECT_EQ (floatAt (chunkBlock, 80 + 4 * 3), 0.75f);
}

TEST_F (AdapterState, AaxRestoreReadsAnyMagicAndIgnoresShortBlocks)
{
    auto adapter = makeAdapter (module, juce::AudioProcessor::wrapperType_AAX);
    const int before = hooks.setChunkCount();
    // 15 bytes is one short of the 16-byte header, so no chunk is passed on.
    restore (*adapter, Bytes (15, 0xFF));
    EXPECT_EQ (hooks.setChunkCount(), before);

    // The first four bytes are not checked. Reading takes the 64-byte name and the two floats that
    // are present; the record's remaining slots stay 0.
    Bytes block = text ("nope");
    appendInt (block, 0);
    appendInt (block, INT_MAX); // counts far beyond the block: reading ends with the block
    appendInt (block, INT_MAX);
    appendText (block, "Pro", 64);
    appendFloat (block, 0.3f);
    appendFloat (block, 0.6f);
    restore (*adapter, block);
    EXPECT_EQ (hooks.setChunkCount(), before + 1);
    const auto record = hooks.lastChunk();
    ASSERT_EQ (record.size(), programRecordSize);
    EXPECT_EQ (recordName (record), "Pro");
    EXPECT_EQ (recordValue (record, 0), 0.3f);
    EXPECT_EQ (recordValue (record, 1), 0.6f);
    EXPECT_EQ (recordValue (record, 2), 0.0f);

    // The store carries over: an AAX save now writes what the restore put there.
    const auto saved = save (*adapter);
    // The store now holds "Pro" at 16 and 0.3 at 80.
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (saved.data() + 16)), "Pro");
    EXPECT_EQ (floatAt (saved, 80), 0.3f);
}

TEST_F (AdapterState, AuRestoreOfADefaultBlockHandsTheModuleItsHeaderBytes)
{
    // Under AU, the saved 240-byte default block is read with a different layout on restore: the
    // record's name is the block's first bytes, "CcnK", and its five values are 0.
    auto adapter = savedAdapter (juce::AudioProcessor::wrapperType_AudioUnit);
    const auto block = save (*adapter);
    ASSERT_EQ (block.size(), 240u) << "AU saves the default block";
    auto fresh = makeAdapter (module, juce::AudioProcessor::wrapperType_AudioUnit);
    const int before = hooks.setChunkCount();
    restore (*fresh, block);
    EXPECT_EQ (hooks.setChunkCount(), before + 1);
    const auto record = hooks.lastChunk();
    ASSERT_EQ (record.size(), programRecordSize);
    EXPECT_EQ (recordName (record), "CcnK");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (recordValue (record, i), 0.0f);
    // The probe module keeps its values when it is handed a chunk, so parameter 0 and the name
    // stay at their defaults.
    EXPECT_EQ (fresh->getParameter (0), 0.0f);
    EXPECT_EQ (fresh->getProgramName (0), "Probe");
}

TEST_F (AdapterState, ModuleChangesDuringAnAuRestoreStayWithTheAdapter)
{
    for (auto kind : { juce::AudioProcessor::wrapperType_AudioUnit, juce::AudioProcessor::wrapperType_VST3 })
    {
        auto adapter = makeAdapter (module, kind);
        RecordingListener listener;
        adapter->addListener (&listener);
        // Hook argument 1 before the restore and -1 after it. Under AU, only the gesture begin and
        // end reach the listener; under VST3, the value event arrives too, ahead of them.
        hooks.automateOnChunk (1);
        restore (*adapter, text ("abc")); // AU layout under AU, a raw chunk under VST3
        hooks.automateOnChunk (-1);
        adapter->removeListener (&listener);
        if (kind == juce::AudioProcessor::wrapperType_AudioUnit)
            EXPECT_EQ (listener.events, (std::vector<std::string> { "begin 1", "end 1" }));
        else
            EXPECT_EQ (listener.events, (std::vector<std::string> { "value 1 0.500", "begin 1", "end 1" }));
    }
}

TEST_F (AdapterState, UnhostedAdapterSavesNothingAndIgnoresRestores)
{
    // No module is hosted.
    auto adapter = makeAdapter ({});
    // Saving with no module gives an empty block.
    EXPECT_TRUE (save (*adapter).empty());
    restore (*adapter, text ("anything at all"));
    // Null data with a positive size, and a negative size, must both be ignored.
    adapter->setStateInformation (nullptr, 100);
    adapter->setStateInformation ("x", -1);
}

#ifdef QV_INSTRUMENT_MODULE
TEST (AdapterStateWithQuorvalin, Vst3SaveIsTheBankImageOfTheInstrument)
{
    auto adapter = makeAdapter (QV_INSTRUMENT_MODULE);
    ASSERT_EQ (adapter->getNumParameters(), 5);
    const auto block = save (*adapter);
    ASSERT_EQ (block.size(), 240u);
    // The instrument's ID at 16 differs from the probe's, and the word at 20 is 1.
    EXPECT_EQ (intAt (block, 16), 0x51766C6E); // "Qvln"
    EXPECT_EQ (intAt (block, 20), 1);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (block.data() + 184)), "Quorvalin!");
    // The second default, 0.9, is the value parameter 1 starts at.
    const float defaults[] = { 0.0f, 0.9f, 1.0f, 0.0f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (floatAt (block, 212 + 4 * static_cast<std::size_t> (i)), defaults[i]) << i;

    adapter->setParameter (1, 0.5f);
    adapter->setParameter (3, 0.3f);
    adapter->changeProgramName (0, "Stored");
    const auto changed = save (*adapter);
    // A fresh instance takes back the name and both values, and saving it reproduces the same
    // block.
    auto fresh = makeAdapter (QV_INSTRUMENT_MODULE);
    restore (*fresh, changed);
    EXPECT_EQ (fresh->getProgramName (0), "Stored");
    EXPECT_EQ (fresh->getParameter (1), 0.5f);
    EXPECT_EQ (fresh->getParameter (3), 0.3f);
    EXPECT_EQ (save (*fresh), changed);

    auto aax = makeAdapter (QV_INSTRUMENT_MODULE, juce::AudioProcessor::wrapperType_AAX);
    // AAX saves its 164-byte store for the instrument too.
    EXPECT_EQ (save (*aax).size(), 164u);
}
#endif

// Every seed of the fuzzer and every block it ever broke something with, under every wrapper kind:
// each restore ends quietly (the sanitizer builds check that nothing is read outside the block).
TEST_F (AdapterState, CorpusAndRegressionBlocksRestoreQuietly)
{
    juce::Array<juce::File> blocks;
    // Takes every file directly inside the corpus folder, and only files named "state_*" from the
    // regressions folder, without descending into subfolders.
    juce::File (QV_STATE_CORPUS).findChildFiles (blocks, juce::File::findFiles, false);
    juce::File (QV_STATE_REGRESSIONS).findChildFiles (blocks, juce::File::findFiles, false, "state_*");
    // More than 20 files are required, so an empty or wrong folder fails instead of passing with
    // nothing tested.
    ASSERT_GT (blocks.size(), 20);
    for (auto kind : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_AAX,
                       juce::AudioProcessor::wrapperType_AudioUnit, juce::AudioProcessor::wrapperType_Standalone })
    {
        // One adapter per kind is reused for every block, so each restore starts from whatever the
        // previous one left.
        auto adapter = makeAdapter (QV_INSTRUMENT_OR_PROBE_MODULE, kind);
        for (const auto& file : blocks)
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (file.loadFileAsData (data));
            // An exact-size heap copy, so that a read past the block is one past the allocation.
            std::vector<unsigned char> block (static_cast<const unsigned char*> (data.getData()),
                                              static_cast<const unsigned char*> (data.getData()) + data.getSize());
            // Nothing is checked: the restore and the save that follows only have to finish.
            restore (*adapter, block);
            save (*adapter);
        }
    }
}
