// The VST 2.4 kit on its own: a small effect made of the kit's classes, driven through its record
// by the test host, for what every effect of the kit relies on (edit notices, the trampolines'
// check of the record, the exception barrier, the editor's ownership).
#include <vst2kit/AEffEditor.h>
#include <vst2kit/AudioEffectX.h>

#include <Vst2Host.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

using qvtest::vst2::HostAnswers;
using qvtest::vst2::HostCall;
using qvtest::vst2::Instance;

namespace
{
// Two parameters stored as given; a name request that can be made to throw.
class KitEffect : public AudioEffectX
{
  public:
    explicit KitEffect (audioMasterCallback master) : AudioEffectX (master, 1, 2) {}

    void setParameter (VstInt32 index, float value) override
    {
        if (index >= 0 && index < 2)
            values[index] = value;
    }
    float getParameter (VstInt32 index) override { return index >= 0 && index < 2 ? values[index] : 0.0f; }
    bool getEffectName (char* name) override
    {
        if (throwOnName)
            throw std::bad_alloc ();
        std::strcpy (name, "Kit");
        return true;
    }

    float values[2] = {};
    bool throwOnName = false;
};

// Tells the test when it is destroyed.
class WatchedEditor : public AEffEditor
{
  public:
    WatchedEditor (AudioEffect* owner, bool& gone) : AEffEditor (owner), destroyed (gone) {}
    ~WatchedEditor () override { destroyed = true; }

  private:
    bool& destroyed;
};

AEffect* kitEntry (audioMasterCallback master)
{
    return (new KitEffect (master))->getAeffect ();
}

KitEffect& effectOf (const Instance& plug)
{
    return *static_cast<KitEffect*> (AudioEffect::fromAeffect (plug.get ()));
}
} // namespace

TEST (Kit, EditNoticesPassTheIndexAndReturnTheHostsAnswer)
{
    Instance plug (kitEntry);
    ASSERT_TRUE (plug);
    struct Case
    {
        bool begin;
        int index;
        VstIntPtr answer;
    };
    const Case cases[] = {{true, 3, 1}, {true, 9999, 1}, {false, 3, 1}, {true, 3, 0}, {false, -7, 77}};
    for (const Case& c : cases)
    {
        plug.host ().clear ();
        plug.host ().setAnswer (c.begin ? wire::audioMasterBeginEdit : wire::audioMasterEndEdit, c.answer);
        KitEffect& effect = effectOf (plug);
        const bool result = c.begin ? effect.beginEdit (c.index) : effect.endEdit (c.index);
        EXPECT_EQ (result, c.answer != 0);
        const std::vector<HostCall> calls = plug.host ().calls ();
        ASSERT_EQ (calls.size (), 1u);
        EXPECT_EQ (calls[0].opcode, c.begin ? wire::audioMasterBeginEdit : wire::audioMasterEndEdit);
        EXPECT_EQ (calls[0].index, c.index);
    }

    KitEffect orphan (nullptr); // no host callback: nothing to tell, nothing fails
    EXPECT_FALSE (orphan.beginEdit (1));
    EXPECT_FALSE (orphan.endEdit (1));
    EXPECT_FALSE (orphan.updateDisplay ());
}

// A host may hand the trampolines a record that is not (or no longer) the kit's: they answer
// 0 and touch nothing, effClose included.
TEST (Kit, TrampolinesRefuseRecordsThatAreNotTheKits)
{
    Instance plug (kitEntry);
    ASSERT_TRUE (plug);
    plug.setParameter (0, 0.5f);
    AEffect foreign = *plug.get ();
    foreign.magic = 0;
    float left[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    float* outputs[2] = {left, left};
    for (AEffect* record : {&foreign, static_cast<AEffect*> (nullptr)})
    {
        EXPECT_EQ (plug->dispatcher (record, wire::effClose, 0, 0, nullptr, 0.0f), 0);
        EXPECT_EQ (plug->dispatcher (record, wire::effGetVendorVersion, 0, 0, nullptr, 0.0f), 0);
        plug->setParameter (record, 0, 1.0f);
        EXPECT_EQ (plug->getParameter (record, 0), 0.0f);
        plug->processReplacing (record, outputs, outputs, 4);
        plug->process (record, outputs, outputs, 4);
    }
    EXPECT_EQ (left[0], 7.0f);
    EXPECT_EQ (plug.getParameter (0), 0.5f) << "the real effect is untouched and alive";
}

TEST (Kit, NoExceptionCrossesIntoTheHost)
{
    Instance plug (kitEntry);
    ASSERT_TRUE (plug);
    char name[64] = {};
    effectOf (plug).throwOnName = true;
    EXPECT_EQ (plug.dispatch (wire::effGetEffectName, 0, 0, name), 0);
    effectOf (plug).throwOnName = false;
    EXPECT_EQ (plug.dispatch (wire::effGetEffectName, 0, 0, name), 1);
    EXPECT_STREQ (name, "Kit");
}

// An editor of the kit's base alone: registered, it raises the flag; it answers the effect's
// notices with nothing; the effect deletes it on effClose.
TEST (Kit, TheEffectOwnsItsEditorUntilEffClose)
{
    bool editorGone = false;
    {
        Instance plug (kitEntry);
        ASSERT_TRUE (plug);
        EXPECT_EQ (plug->flags & wire::effFlagsHasEditor, 0);
        auto* editor = new WatchedEditor (AudioEffect::fromAeffect (plug.get ()), editorGone);
        effectOf (plug).setEditor (editor);
        EXPECT_EQ (plug->flags & wire::effFlagsHasEditor, wire::effFlagsHasEditor);
        editor->setParameter (0, 0.5f);
        EXPECT_FALSE (editor->onWheel (1.0f));
        ERect* rect = reinterpret_cast<ERect*> (&editorGone);
        EXPECT_EQ (plug.dispatch (wire::effEditGetRect, 0, 0, &rect), 0);
        EXPECT_EQ (rect, nullptr);
        EXPECT_FALSE (editorGone);
    }
    EXPECT_TRUE (editorGone);
}
