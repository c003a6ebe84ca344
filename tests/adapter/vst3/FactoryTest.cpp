// The built Quorvalin.vst3 seen through the VST3 SDK's factory interfaces alone, as a host's
// scanner sees it: exports, factory information, class records and the derived class identifiers.
#include "RawVst3Host.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

using Steinberg::IPluginFactory;
using Steinberg::IPluginFactory2;
using Steinberg::PClassInfo2;
using Steinberg::PFactoryInfo;

// The identifier rule, written out independently: three letters, the VST2 ID, the lower-cased
// name, as 32 hex digits; Linux keeps the 16 bytes in the order of the digits.
std::string derivedDigits (const char* letters)
{
    char digits[64] = {};
    std::snprintf (digits, sizeof (digits), "%02X%02X%02X%08X", letters[0], letters[1], letters[2],
                   0x51766C6Eu);
    std::string result (digits);

    for (const char* c = "Quorvalin"; *c != 0; ++c)
    {
        char pair[3] = {};
        const char lower = (*c >= 'A' && *c <= 'Z') ? static_cast<char> (*c - 'A' + 'a') : *c;
        std::snprintf (pair, sizeof (pair), "%02X", static_cast<unsigned char> (lower));
        result += pair;
    }

    return result;
}

class Vst3Module : public ::testing::Test
{
  protected:
    static void SetUpTestSuite ()
    {
        handle = dlopen (QV_BUNDLE_PATH "/Contents/x86_64-linux/Quorvalin.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror ();
        using EntryProc = bool (*) (void*);
        auto entry = reinterpret_cast<EntryProc> (dlsym (handle, "ModuleEntry"));
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry (handle));
    }

    static void TearDownTestSuite ()
    {
        if (handle == nullptr)
            return;

        if (auto exit = reinterpret_cast<bool (*) ()> (dlsym (handle, "ModuleExit")))
        {
            EXPECT_TRUE (exit ());
        }

        dlclose (handle);
        handle = nullptr;
    }

    static IPluginFactory* factory ()
    {
        using GetFactoryProc = IPluginFactory* (*)();
        auto get = reinterpret_cast<GetFactoryProc> (dlsym (handle, "GetPluginFactory"));
        return get != nullptr ? get () : nullptr;
    }

    static void* handle;
};

void* Vst3Module::handle = nullptr;

TEST_F (Vst3Module, ExportsTheModuleEntryPoints)
{
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit"})
        EXPECT_NE (dlsym (handle, name), nullptr) << name;

    // Nothing of JUCE or of our code leaks out to clash with another module in the host.
    EXPECT_EQ (dlsym (handle, "createPluginFilter"), nullptr);
    EXPECT_EQ (dlsym (handle, "_ZN4juce6StringD1Ev"), nullptr);
}

TEST_F (Vst3Module, FactoryIsSharedAndCounted)
{
    IPluginFactory* first = factory ();
    ASSERT_NE (first, nullptr);
    IPluginFactory* second = factory ();
    EXPECT_EQ (first, second);

    // Each call added one reference: adding one more and releasing it tells the count.
    const auto afterTwoCalls = first->addRef () - 1;
    first->release ();
    IPluginFactory* third = factory ();
    ASSERT_NE (third, nullptr);
    EXPECT_EQ (third->addRef () - 1, afterTwoCalls + 1);
    third->release ();
    third->release ();
    second->release ();
    EXPECT_EQ (first->countClasses (), 2) << "a second call registers nothing again";
    first->release ();
}

TEST_F (Vst3Module, FactoryInformation)
{
    IPluginFactory* f = factory ();
    ASSERT_NE (f, nullptr);
    PFactoryInfo info{};
    ASSERT_EQ (f->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Kestrova");
    EXPECT_NE (std::strlen (info.url), 0u);
    EXPECT_NE (std::strchr (info.email, '@'), nullptr);
    EXPECT_EQ (info.flags, 16);
    f->release ();
}

TEST_F (Vst3Module, ClassRecordsAndDerivedIdentifiers)
{
    IPluginFactory* f = factory ();
    ASSERT_NE (f, nullptr);
    IPluginFactory2* f2 = nullptr;
    ASSERT_EQ (f->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&f2)),
               Steinberg::kResultOk);
    ASSERT_EQ (f2->countClasses (), 2);

    struct Expected
    {
        const char* letters;
        const char* category;
    } expected[] = {{"VST", "Audio Module Class"}, {"VSE", "Component Controller Class"}};

    for (int i = 0; i < 2; ++i)
    {
        PClassInfo2 info{};
        ASSERT_EQ (f2->getClassInfo2 (i, &info), Steinberg::kResultOk);
        SCOPED_TRACE (expected[i].category);
        EXPECT_EQ (qvtest::vst3::hexDigits (info.cid), derivedDigits (expected[i].letters));
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_STREQ (info.name, "Quorvalin");
        EXPECT_EQ (info.classFlags, 2u);
        EXPECT_STREQ (info.subCategories, "Instrument|Synth");
        EXPECT_STREQ (info.vendor, "Kestrova");
        EXPECT_STREQ (info.version, "1.0.1");
        // The SDK version text the product reports.
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.7");
    }

    // Processor and controller differ in the third letter only, inside the first word.
    EXPECT_EQ (derivedDigits ("VST").substr (8), derivedDigits ("VSE").substr (8));

    f2->release ();
    f->release ();
}

} // namespace
