// Opens the instrument's editor through the effect's dispatcher on the off-screen back end, with
// a host callback that records every request and a scripted mouse.
#pragma once

#include "QuorvalinPlugin.h"
#include "uEditor.h"

#include <Vst2Host.h>
#include <vst2kit/AudioEffect.h>
#include <vstgui/OffscreenPlatform.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

// A request to the host; `when` is the scripted clock's time.
using HostCall = qvtest::vst2::HostCall;

class EditorTest : public ::testing::Test
{
protected:
    // Any non-null pointer stands for the host's parent window off screen.
    static inline void* const kParent = reinterpret_cast<void*>(std::uintptr_t{0x5151});

    void SetUp() override;
    void TearDown() override;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void open();
    void close();
    void idle() { dispatch(wire::effEditIdle); }
    // Runs a mouse script to its end, one host idle pass per scripted step.
    void play(const std::vector<vstgui::MouseStep>& steps);
    // A left click (press held for 20 ms) at x, y.
    void click(CCoord x, CCoord y, long buttons = kLButton);
    void setParameter(VstInt32 index, float value) { plugin->setParameter(index, value); }
    float getParameter(VstInt32 index) { return plugin->getParameter(index); }

    uEditor* editor() const { return static_cast<uEditor*>(AudioEffect::fromAeffect(plugin->get())->getEditor()); }
    CFrame* frame() const { return editor()->getFrame(); }
    // Back buffer pixel as 0xAARRGGBB.
    std::uint32_t pixel(int x, int y) const;
    std::vector<std::uint32_t> region(const CRect& r) const;

    // Host requests of one kind, in order; and all edit-related ones (automate, begin, end).
    std::vector<HostCall> callsOf(VstInt32 opcode) const;
    std::vector<HostCall> editCalls() const;
    void clearCalls();

    vstgui::OffscreenPlatform platform;
    // The instrument as the module makes it, with a host of its own that stamps requests with
    // the scripted clock.
    std::unique_ptr<qvtest::vst2::Instance> plugin;
    int bitmapsBefore = 0;
    int viewsBefore = 0;
    int framesBefore = 0;
};

// The test-side reading of a skin resource (straight RGBA, for comparisons).
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    std::uint32_t argb(int x, int y) const;
};
Picture loadSkinPicture(int id);
