// The editor driven as a user would, with no display: open it through the effect, click and drag
// with a scripted mouse, then read values, the host's notices and pixels.
#include "EditorFixture.h"
#include "FontCaches.h"

#include <vstgui/FilmStrip.h>
#include <vstgui/Platform.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include <module_resources/ModuleResources.h>

#include <unistd.h>

using vstgui::MouseStep;

namespace
{
// Each click point lies inside the view size that OpensOnTheMainPageWithTheEffectsValuesAndSkin
// checks for its control, so moving a control means moving its point here. The switch and menu
// points only hit on the settings page, which is why those tests click the page button first.
constexpr CCoord kKnobX = 316, kKnobY = 212;       // inside (296, 191)-(337, 233)
constexpr CCoord kPageX = 190, kPageY = 35;        // inside (0, 0)-(380, 70)
constexpr CCoord kSwitchX = 269, kSwitchY = 243;   // inside (256, 230)-(282, 256)
constexpr CCoord kMenuX = 268, kMenuY = 220;       // inside (238, 211)-(298, 230)
// Longer than the double-click time, so a drag starts.
constexpr unsigned long kPastDoubleClick = 450;

using wire::fourCC;

// Keeps only the values of audioMasterAutomate notices for one parameter, in call order. Begin and
// end edit notices and other indices are dropped, so a drag test can compare just the sequence of
// values: the click's own value first, then one per scripted position.
std::vector<float> automatedValues(const std::vector<HostCall>& calls, VstInt32 index)
{
    std::vector<float> out;
    for (const HostCall& c : calls)
        if (c.opcode == wire::audioMasterAutomate && c.index == index)
            out.push_back(c.opt);
    return out;
}

// One expected host notice. Only opcode and index are compared; the value a notice carries is
// checked separately where it matters.
struct Notice
{
    VstInt32 opcode;
    VstInt32 index;
};

// The count is asserted first so the loop never indexes past either vector. Because ASSERT returns
// only from this helper, the calling test still runs on after a count mismatch.
void expectNotices(const std::vector<HostCall>& calls, const std::vector<Notice>& expected)
{
    ASSERT_EQ(expected.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
    {
        EXPECT_EQ(expected[i].opcode, calls[i].opcode) << "notice " << i;
        EXPECT_EQ(expected[i].index, calls[i].index) << "notice " << i;
    }
}

// Lays out a popup from the request the test expects the channel menu to make: thirteen names, the
// menu's own rectangle as anchor, and the small normal font. itemRect from this layout only lands
// on the intended entry if the shown popup is placed the same way, so a change of font, anchor or
// entries in the menu must be made here too.
vstgui::PopupLayout channelPopupLayout()
{
    vstgui::PopupRequest request;
    for (int i = 0; i < 13; ++i)
        request.entries.push_back(uEditor::channelNames[i]);
    request.anchor = CRect(238, 211, 298, 230);
    request.scheme.setFont(kNormalFontSmall);
    return vstgui::layoutPopup(request);
}

} // namespace

// filmStripFrame rounds (value - min) / (max - min) × (frames - 1) to the nearest frame. With 101
// frames, 0.004 gives 0.4 and so frame 0, and 0.006 gives 0.6 and so frame 1. Out-of-range values
// pin to frame 0 or 100, and NaN pins to frame 0.
TEST(FilmStrip, PicksTheNearestPictureAndPinsTheEnds)
{
    struct Case
    {
        float value;
        long frame;
    } cases[] = {{0.0f, 0}, {0.004f, 0}, {0.006f, 1}, {0.5f, 50}, {0.9f, 90}, {1.0f, 100},
                 {-3.0f, 0}, {7.0f, 100}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.frame, vstgui::filmStripFrame(c.value, 0.0f, 1.0f, 101)) << c.value;
    // The trailing true reverses the strip, so value 0 picks the last frame, 100.
    EXPECT_EQ(100, vstgui::filmStripFrame(0.0f, 0.0f, 1.0f, 101, true));
    // A strip of one frame has nothing to choose from: any value gives frame 0.
    EXPECT_EQ(0, vstgui::filmStripFrame(0.5f, 0.0f, 1.0f, 1));
}

// Covers three ways to fail: an id with no resource, bytes that open like a PNG signature but go
// on with no valid stream, and null data with a nonzero size. Each must yield a 0 × 0 bitmap.
// forget must release each one so the live count returns to its start.
TEST(Bitmap, MissingOrBrokenPicturesAreEmpty)
{
    const int before = CBitmap::liveCount();
    const unsigned char garbage[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5, 6, 7, 8};
    CBitmap* missing = new CBitmap(4711);
    CBitmap* broken = new CBitmap(garbage, sizeof garbage);
    CBitmap* null = new CBitmap(nullptr, 100);
    for (CBitmap* b : {missing, broken, null})
    {
        EXPECT_EQ(0, b->getWidth());
        EXPECT_EQ(0, b->getHeight());
        b->forget();
    }
    EXPECT_EQ(before, CBitmap::liveCount());
}

namespace
{
// What a piece of code writes to standard error (file descriptor 2, where libpng's default
// handlers write).
template <class F> std::string standardErrorOf(F&& run)
{
    // Flushed first so text already buffered for stderr is not caught in the capture.
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    // Keeps a duplicate of descriptor 2 so the real standard error can be put back afterwards.
    const int saved = dup(2);
    // From here on, anything written to descriptor 2 goes to the temporary file. That includes the
    // C stdio stream and any library writing to the descriptor directly.
    dup2(fileno(capture), 2);
    run();
    // Flushed again before restoring, so buffered output from run lands in the file and not on the
    // real stderr.
    std::fflush(stderr);
    dup2(saved, 2);
    // The saved duplicate is closed once restored, so repeated captures do not leak descriptors.
    close(saved);
    std::string text;
    // The file position is at its end after the writes; rewinding lets the loop read everything
    // from the start.
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

// PNG chunk lengths are 32-bit big-endian. Bytes 00 00 00 0D give 13, the length of an IHDR chunk.
std::uint32_t bigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
} // namespace

TEST(Bitmap, LibpngComplaintsStayOffStandardError)
{
    const qv::ModuleResource res = qv::findModuleResource("PNG", 10001); // the switch, 26 x 52
    ASSERT_NE(nullptr, res.data);
    const std::vector<std::uint8_t> png(res.data, res.data + res.size);
    // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type.
    // Bytes 12 to 15 must therefore read IHDR for the offsets below to hold.
    ASSERT_EQ(std::string("IHDR"), std::string(png.begin() + 12, png.begin() + 16));
    // Signature 8 + length and type 8 + data + CRC 4. With IHDR's 13 data bytes this is 33, the
    // offset just past the header chunk.
    const size_t afterHeader = 8 + 8 + bigEndian(&png[8]) + 4;

    std::vector<std::uint8_t> badHeaderCrc = png;
    // Flips bits in the last CRC byte of IHDR, a critical chunk, so decoding must fail: the case
    // below expects width 0.
    badHeaderCrc[afterHeader - 1] ^= 0x55;
    // An ancillary text chunk whose check sum is wrong: libpng warns and drops it.
    std::vector<std::uint8_t> badTextCrc(png.begin(), png.begin() + static_cast<long>(afterHeader));
    // A tEXt chunk of length 3: keyword "a", a zero separator and text "b", followed by four CRC
    // bytes that do not match. It is placed right after IHDR. The picture still decodes at 26
    // pixels wide, so only a warning can arise.
    const std::uint8_t text[] = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 1, 2, 3, 4};
    badTextCrc.insert(badTextCrc.end(), std::begin(text), std::end(text));
    badTextCrc.insert(badTextCrc.end(), png.begin() + static_cast<long>(afterHeader), png.end());
    // Half the file: the image data ends early, so decoding fails and width stays 0.
    const std::vector<std::uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));

    struct Case
    {
        const char* name;
        // A reference to the vectors above; they outlive the loop, so no copy is needed per case.
        const std::vector<std::uint8_t>& bytes;
        CCoord width;
    } cases[] = {{"header check sum wrong", badHeaderCrc, 0},
                 {"text chunk check sum wrong", badTextCrc, 26},
                 {"cut in half", truncated, 0}};
    for (const Case& c : cases)
    {
        // Starts at -1 so a case where the lambda never sets the width cannot pass by chance.
        CCoord width = -1;
        const std::string written = standardErrorOf([&] {
            CBitmap* bitmap = new CBitmap(c.bytes.data(), c.bytes.size());
            width = bitmap->getWidth();
            bitmap->forget();
        });
        EXPECT_EQ(c.width, width) << c.name;
        // Nothing may reach standard error, warnings included: not even the dropped text chunk may
        // print.
        EXPECT_EQ("", written) << c.name;
    }
}

// Several heights follow from the control sizes in the other tests. The switch is 26 × 26, so its
// two states stack to 52. The knob is 41 × 42, so 101 frames give 4242. The play button's
// pictures, 10007 and 10008, hold two 260-high frames each.
TEST(Skin, PicturesHaveTheSizesTheEditorExpects)
{
    struct Case
    {
        int id, width, height;
    } cases[] = {{10000, 380, 260}, {10001, 26, 52},   {10004, 41, 4242}, {10005, 380, 260},
                 {10006, 380, 140}, {10007, 380, 520}, {10008, 380, 520}};
    for (const Case& c : cases)
    {
        const Picture p = loadSkinPicture(c.id);
        EXPECT_EQ(c.width, p.width) << c.id;
        EXPECT_EQ(c.height, p.height) << c.id;
    }
    // The two pages are clearly different pictures.
    const Picture main = loadSkinPicture(10000);
    // Both pictures are 380 × 260 by the cases above, so their pixel buffers have equal length for
    // the loop.
    const Picture settings = loadSkinPicture(10005);
    long difference = 0;
    for (size_t i = 0; i < main.rgba.size(); ++i)
        difference += std::abs(int(main.rgba[i]) - int(settings.rgba[i]));
    // The mean absolute difference per byte must exceed 5. A few changed pixels cannot pass; the
    // pages must differ broadly.
    EXPECT_GT(difference / long(main.rgba.size()), 5);
}

TEST_F(EditorTest, AnswersRectWheelAndKeysOpenOrClosed)
{
    ERect* rect = nullptr;
    // The opcode hands back a pointer to the editor's rectangle through rect; it works before any
    // open.
    ASSERT_EQ(1, dispatch(wire::effEditGetRect, 0, 0, &rect));
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(0, rect->top);
    EXPECT_EQ(0, rect->left);
    EXPECT_EQ(260, rect->bottom);
    EXPECT_EQ(380, rect->right);

    // Runs once with the editor closed and once with it open, since both states must answer the
    // same way.
    for (int opened = 0; opened < 2; ++opened)
    {
        if (opened)
            open();
        // This vendor-specific pair is answered with 1, yet the volume stays at 0.9, the value the
        // effect starts with and the value the other tests also take as untouched.
        EXPECT_EQ(1, dispatch(wire::effVendorSpecific, fourCC("stCA"), fourCC("Whee"), nullptr, 1.0f));
        // Key presses are left to the host: 0 means not handled.
        EXPECT_EQ(0, dispatch(wire::effEditKeyDown, 'a', 0, nullptr, 0.0f));
        EXPECT_FLOAT_EQ(0.9f, getParameter(1));
    }
    // None of the calls above may reach the host as an edit or automation notice.
    EXPECT_TRUE(editCalls().empty());
}

TEST_F(EditorTest, OpensOnTheMainPageWithTheEffectsValuesAndSkin)
{
    setParameter(1, 0.3f);
    setParameter(2, 0.0f);
    open();
    EXPECT_EQ(0, editor()->getCurrentPage());
    // Five controls exist, but only three are in the frame: the switch and menu belong to the
    // settings page and are added only when it shows.
    EXPECT_EQ(5, editor()->getControlCount());
    ASSERT_EQ(3, frame()->getNbViews());
    // The full-window play button comes first and the page button last; the click tests rely on
    // the knob and page button taking clicks over the play area.
    EXPECT_EQ(editor()->getPlayButton(), frame()->getView(0));
    EXPECT_EQ(editor()->getVolumeKnob(), frame()->getView(1));
    EXPECT_EQ(editor()->getPageButton(), frame()->getView(2));
    EXPECT_FLOAT_EQ(0.3f, editor()->getVolumeKnob()->getValue());
    EXPECT_FLOAT_EQ(0.0f, editor()->getTriggerSwitch()->getValue());
    EXPECT_EQ(CRect(296, 191, 337, 233), editor()->getVolumeKnob()->getViewSize());
    EXPECT_EQ(CRect(256, 230, 282, 256), editor()->getTriggerSwitch()->getViewSize());
    EXPECT_EQ(CRect(238, 211, 298, 230), editor()->getChannelMenu()->getViewSize());
    EXPECT_EQ(CRect(0, 0, 380, 70), editor()->getPageButton()->getViewSize());
    EXPECT_EQ(CRect(0, 0, 380, 260), editor()->getPlayButton()->getViewSize());

    // Where no control draws, the window shows the page background as it stands.
    const Picture main = loadSkinPicture(10000);
    for (CPoint p : {CPoint(5, 100), CPoint(370, 90), CPoint(60, 250)})
        EXPECT_EQ(main.argb(p.h, p.v), pixel(p.h, p.v)) << p.h << "," << p.v;
    EXPECT_TRUE(editCalls().empty());
}

TEST_F(EditorTest, KnobShowsThePictureOfItsValue)
{
    open();
    const CRect knob(296, 191, 337, 233);
    setParameter(1, 0.0f);
    idle();
    const auto atZero = region(knob);
    // 0.004 rounds to frame 0, as in the film strip test, so the knob's pixels must not change.
    setParameter(1, 0.004f); // the same picture
    idle();
    EXPECT_EQ(atZero, region(knob));
    setParameter(1, 0.9f);
    idle();
    // 0.9 picks frame 90, so the pixels must now differ from frame 0.
    EXPECT_NE(atZero, region(knob));
}

TEST_F(EditorTest, KnobDragFollowsTheTotalDistanceFromTheClick)
{
    struct Case
    {
        const char* name;
        float start;
        std::vector<CCoord> rises; // pixels above the click, one scripted position each
        std::vector<float> values; // automated values: the click itself, then each position
    } cases[] = {
        {"100 px up", 0.2f, {100}, {0.2f, 0.7f}},
        {"beyond the top and back", 0.2f, {200, 170, 150}, {0.2f, 1.0f, 1.0f, 0.95f}},
        {"below the bottom", 0.2f, {-60, -30}, {0.2f, 0.0f, 0.05f}},
    };
    open();
    for (const Case& c : cases)
    {
        setParameter(1, c.start);
        idle();
        clearCalls();
        // The press is held past the double-click time, so the drag starts without needing a move.
        std::vector<MouseStep> steps{{kKnobX, kKnobY, kLButton, kPastDoubleClick}};
        for (CCoord rise : c.rises)
            steps.push_back({kKnobX, kKnobY - rise, kLButton, 50});
        // Button state 0 is the release; it brings the end-edit notice and adds no value of its
        // own.
        steps.push_back({kKnobX, kKnobY - c.rises.back(), 0, 20});
        play(steps);
        const std::vector<float> got = automatedValues(editCalls(), 1);
        ASSERT_EQ(c.values.size(), got.size()) << c.name;
        // Values follow the total distance at 1/200 per pixel, clamped. From 0.2, 200 px gives
        // 1.2, clamped to 1.0; 170 px gives 1.05, still 1.0; 150 px gives 0.95, with no distance
        // lost at the top. Downwards, −60 px gives −0.1, clamped to 0; −30 px gives 0.05.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(c.values[i], got[i], 1e-5) << c.name << " position " << i;
        EXPECT_EQ(wire::audioMasterBeginEdit, editCalls().front().opcode) << c.name;
        EXPECT_EQ(wire::audioMasterEndEdit, editCalls().back().opcode) << c.name;
        EXPECT_NEAR(c.values.back(), getParameter(1), 1e-5) << c.name;
    }
}

TEST_F(EditorTest, ShiftRebasesTheDragWithoutAJump)
{
    open();
    setParameter(1, 0.2f);
    idle();
    clearCalls();
    play({{kKnobX, kKnobY, kLButton, kPastDoubleClick},
          {kKnobX, kKnobY - 50, kLButton, 50},
          {kKnobX, kKnobY - 51, kLButton | kShift, 50},
          {kKnobX, kKnobY - 61, kLButton | kShift, 50},
          {kKnobX, kKnobY - 62, kLButton, 50},
          {kKnobX, kKnobY - 72, kLButton, 50},
          {kKnobX, kKnobY - 72, 0, 20}});
    // 50 px coarse gives 0.45. Shift at 51 px rebases so the value stays 0.2 + 51/200 = 0.455. Ten
    // fine pixels add 0.001, giving 0.456. Releasing shift at 62 px rebases again and adds one
    // fine pixel, 0.4561. Ten coarse pixels add 0.05, giving 0.5061.
    const std::vector<float> expected{0.2f, 0.45f, 0.455f, 0.456f, 0.4561f, 0.5061f};
    const std::vector<float> got = automatedValues(editCalls(), 1);
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(expected[i], got[i], 2e-5) << "position " << i;

    // Bit for bit: every product and sum rounded to single precision on its own, as written. A
    // build that fuses them (multiply-add contraction) ends at 0.506099999 instead.
    const auto mulAdd = [](float a, float b, float c) {
        // volatile forces the product to be stored as a float, so the compiler cannot fuse it with
        // the addition into one multiply-add.
        volatile float product = a * b;
        return product + c;
    };
    const float coarse = 1.0f / 200.0f, fine = 1.0f / 10000.0f;
    float base = 0.2f;
    const float beforeShift = mulAdd(50.0f, coarse, base);
    // Entering shift: base moves by (coarse − fine) × 51, so base + 51 × fine equals the coarse
    // value at 51 px, and the value does not jump.
    base = mulAdd(coarse - fine, 51.0f, base);
    const float withShift = mulAdd(61.0f, fine, base);
    // Leaving shift undoes the rebase at the current 62 px, so coarse steps go on from the fine
    // value.
    base = mulAdd(fine - coarse, 62.0f, base);
    const float afterShift = mulAdd(72.0f, coarse, base);
    // Exact equality, not a tolerance: the editor's arithmetic must round step by step the same
    // way.
    EXPECT_EQ(beforeShift, got[1]);
    EXPECT_EQ(withShift, got[3]);
    EXPECT_EQ(afterShift, got[5]);
}

TEST_F(EditorTest, KnobResetsOnlyWhenItsPictureMoves)
{
    open();
    struct Case
    {
        const char* name;
        float start;
        std::vector<MouseStep> gesture;
        bool notifies;
    } cases[] = {
        {"Control+click", 0.9f, {{kKnobX, kKnobY, kLButton | kControl, 20}, {kKnobX, kKnobY, 0, 20}}, true},
        {"Control+click drawn at 0", 0.004f, {{kKnobX, kKnobY, kLButton | kControl, 20}, {kKnobX, kKnobY, 0, 20}},
         false},
        {"double click",
         0.9f,
         {{kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 40}, {kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 20}},
         true},
        {"double click at 0",
         0.0f,
         {{kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 40}, {kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 20}},
         false},
    };
    for (const Case& c : cases)
    {
        setParameter(1, c.start);
        idle();
        clearCalls();
        // A Control+click or a double click resets to 0. When the value already draws as frame 0,
        // such as 0.004 or 0, nothing is sent and the value is left as it was, not forced to
        // exactly 0.
        play(c.gesture);
        // A reset is one automated change and no begin/end bracket.
        if (c.notifies)
        {
            ASSERT_EQ(1u, editCalls().size()) << c.name;
            EXPECT_EQ(wire::audioMasterAutomate, editCalls()[0].opcode) << c.name;
            EXPECT_EQ(1, editCalls()[0].index) << c.name;
            EXPECT_EQ(0.0f, editCalls()[0].opt) << c.name;
            EXPECT_EQ(0.0f, getParameter(1)) << c.name;
        }
        else
        {
            EXPECT_TRUE(editCalls().empty()) << c.name;
            EXPECT_FLOAT_EQ(c.start, getParameter(1)) << c.name;
        }
    }
}

// Control alone would reset, as the test above shows; with Shift it becomes a fine drag. From 0.9,
// ten pixels up at 1/10000 per pixel give 0.901.
TEST_F(EditorTest, ControlShiftClickIsAFineDragNotAReset)
{
    open();
    clearCalls();
    play({{kKnobX, kKnobY, kLButton | kControl | kShift, kPastDoubleClick},
          {kKnobX, kKnobY - 10, kLButton | kControl | kShift, 50},
          {kKnobX, kKnobY - 10, 0, 20}});
    EXPECT_NEAR(0.901f, getParameter(1), 1e-5);
    EXPECT_EQ(wire::audioMasterBeginEdit, editCalls().front().opcode);
    EXPECT_EQ(wire::audioMasterEndEdit, editCalls().back().opcode);
}

TEST_F(EditorTest, DragWaitsForTheDoubleClickTimeOrAMoveOfTwoPixels)
{
    open();
    struct Case
    {
        const char* name;
        std::vector<MouseStep> gesture;
        // Milliseconds from the start of the gesture to the begin-edit notice. Held still, the
        // drag starts at the double-click time, 400 to 410 ms. A 1 px move at 100 ms does not
        // start it, but a 2 px move at 100 ms does.
        unsigned long earliest, latest; // begin edit, after the press
    } cases[] = {
        {"held still", {{kKnobX, kKnobY, kLButton, 600}, {kKnobX, kKnobY, 0, 20}}, 400, 410},
        {"one pixel is not enough",
         {{kKnobX, kKnobY, kLButton, 100}, {kKnobX + 1, kKnobY - 1, kLButton, 500}, {kKnobX, kKnobY, 0, 20}},
         400,
         410},
        {"two pixels start it",
         {{kKnobX, kKnobY, kLButton, 100}, {kKnobX, kKnobY - 2, kLButton, 500}, {kKnobX, kKnobY, 0, 20}},
         100,
         110},
    };
    for (const Case& c : cases)
    {
        clearCalls();
        // Read from the platform's scripted clock, so the time stamps of host calls can be
        // compared with it.
        const unsigned long start = platform.now();
        play(c.gesture);
        const std::vector<HostCall> begins = callsOf(wire::audioMasterBeginEdit);
        ASSERT_EQ(1u, begins.size()) << c.name;
        EXPECT_GE(begins[0].when - start, c.earliest) << c.name;
        EXPECT_LE(begins[0].when - start, c.latest) << c.name;
    }
}

// A host that idles at 10 Hz hands presses over up to 100 ms late: the double-click time and the
// 2-pixel square count from each press's own time stamp and position all the same.
TEST_F(EditorTest, DoubleClickIsJudgedFromThePressesOwnTimeAndPlace)
{
    open();
    struct Case
    {
        const char* name;
        std::vector<MouseStep> gesture;
        bool resets;
    } cases[] = {
        {"presses 300 ms apart",
         {{kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 270}, {kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 20}},
         true},
        {"presses 440 ms apart",
         {{kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 410}, {kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 20}},
         false},
        {"presses 480 ms apart",
         {{kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 450}, {kKnobX, kKnobY, kLButton, 30}, {kKnobX, kKnobY, 0, 20}},
         false},
        {"pointer out by 2 pixels and back between the presses",
         {{kKnobX, kKnobY, kLButton, 30},
          {kKnobX, kKnobY, 0, 20},
          {kKnobX + 2, kKnobY, 0, 20},
          {kKnobX, kKnobY, 0, 20},
          {kKnobX, kKnobY, kLButton, 30},
          {kKnobX, kKnobY, 0, 20}},
         false},
        {"second press 1 pixel away",
         {{kKnobX, kKnobY, kLButton, 30}, {kKnobX + 1, kKnobY + 1, 0, 40}, {kKnobX + 1, kKnobY + 1, kLButton, 30},
          {kKnobX + 1, kKnobY + 1, 0, 20}},
         true},
    };
    for (const Case& c : cases)
    {
        setParameter(1, 0.9f);
        idle();
        clearCalls();
        // Scripted rather than played: the events wait until idle hands them over, so each press
        // is seen up to 100 ms after its stamp.
        platform.script(c.gesture);
        // Idle passes 100 ms apart from the first press on: each press waits up to 100 ms.
        for (int pass = 0; pass < 20; ++pass)
        {
            platform.advance(100);
            idle();
        }
        // Presses start at 0 and 300 ms (30 held + 270 released) and count as a double click.
        // Starts at 0 and 440 ms, or 0 and 480 ms, fall outside the double-click time and do not.
        EXPECT_EQ(c.resets ? 0.0f : 0.9f, getParameter(1)) << c.name;
        const std::vector<float> automated = automatedValues(editCalls(), 1);
        EXPECT_EQ(c.resets, std::find(automated.begin(), automated.end(), 0.0f) != automated.end()) << c.name;
    }
}

// Synthetic presses carry whatever stamp their sender chose. The wait for a second click ends by
// the clock all the same: a stamp ahead of the window system's time counts as now (so a double
// click of two such presses still counts), and a press stamped before the first is no second
// click. Each idle call returns within the double-click time and a poll.
TEST_F(EditorTest, DoubleClickWaitEndsByTheClockWhateverTheStamps)
{
    open();
    constexpr std::uint32_t kMinutes10 = 600000;
    const std::vector<MouseStep> press{{kKnobX, kKnobY, kLButton, 20}, {kKnobX, kKnobY, 0, 40}};
    struct Case
    {
        const char* name;
        // Advancing to (1 << 31) + 5000 puts the 32-bit clock just past the point where signed
        // differences of stamps change sign.
        std::uint32_t clockAt; // the 32-bit stamp clock moved on to this first (0: as it is)
        // The stamps of the first and second press, relative to the scripted time of each press
        // (`ahead`), or absolute; no second press when secondAt is 0.
        bool firstAbsolute;
        std::int64_t first;
        unsigned long secondAt;
        bool secondAbsolute;
        std::int64_t second;
        bool resets;
    } cases[] = {
        {"one press 10 minutes ahead", 0, false, kMinutes10, 0, false, 0, false},
        {"one press 24.8 days ahead", 0, false, INT32_MAX, 0, false, 0, false},
        {"one press at 0, clock at 2 s", 2000, true, 0, 0, false, 0, false},
        {"one press at 0, clock past 24.9 days", (1u << 31) + 5000, true, 0, 0, false, 0, false},
        {"two presses 10 minutes ahead, 60 ms apart", 0, false, kMinutes10, 60, false, kMinutes10, true},
        {"two presses at 0 past 24.9 days, 60 ms apart", (1u << 31) + 5000, true, 0, 60, true, 0, true},
        {"second press stamped a second before the first", 0, false, 0, 60, false, -1000, false},
        {"second press stamped 1 ms before the first", 0, false, 0, 60, false, -61, false},
        {"second press stamped with the first", 0, false, 0, 60, false, -60, true},
    };
    for (const Case& c : cases)
    {
        // The unsigned subtraction wraps, so the clock lands on exactly clockAt whether it is now
        // ahead of or behind that value.
        if (c.clockAt != 0)
            platform.advance(static_cast<std::uint32_t>(c.clockAt - static_cast<std::uint32_t>(platform.now())));
        setParameter(1, 0.9f);
        idle();
        clearCalls();
        const unsigned long t = platform.now();
        auto stamp = [&](bool absolute, std::int64_t value, unsigned long at) {
            // Relative stamps are the step's scripted time plus an offset, cut to 32 bits;
            // INT32_MAX ahead can therefore wrap. With the first press at t, a second press at t +
            // 60 stamped −61 reads t − 1, one millisecond before the first. Stamped −60, it reads
            // exactly t and still counts.
            return static_cast<std::uint32_t>(absolute ? value : static_cast<std::int64_t>(t + at) + value);
        };
        platform.scriptStamped(press, stamp(c.firstAbsolute, c.first, 0));
        if (c.secondAt != 0)
            platform.scriptStamped(press, stamp(c.secondAbsolute, c.second, c.secondAt));
        unsigned long longest = 0;
        // One idle per scripted step, with the clock skipped to each step in turn; the longest
        // single idle on the platform clock is kept.
        do
        {
            const unsigned long before = platform.now();
            idle();
            longest = std::max(longest, platform.now() - before);
        } while (platform.skipToNextStep());
        // Three more passes 100 ms apart let any pending wait for a second click run out before
        // the value is checked.
        for (int pass = 0; pass < 3; ++pass)
        {
            const unsigned long before = platform.now();
            idle();
            longest = std::max(longest, platform.now() - before);
            platform.advance(100);
        }
        // The wait, one 5 ms poll, and one 10 ms pace of the drag loop that follows it.
        EXPECT_LE(longest, 415u) << c.name;
        EXPECT_EQ(c.resets ? 0.0f : 0.9f, getParameter(1)) << c.name;
    }
}

TEST_F(EditorTest, SwitchTogglesOnTheIntegerPartOfItsValue)
{
    open();
    click(kPageX, kPageY);
    ASSERT_EQ(1, editor()->getCurrentPage());
    struct Case
    {
        float start, result;
    } cases[] = {{0.0f, 1.0f}, {0.7f, 1.0f}, {1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        setParameter(2, c.start);
        idle();
        clearCalls();
        click(kSwitchX, kSwitchY);
        expectNotices(editCalls(), {{wire::audioMasterBeginEdit, 2}, {wire::audioMasterAutomate, 2}, {wire::audioMasterEndEdit, 2}});
        // The automate notice, the middle one of the three, carries the new value.
        EXPECT_EQ(c.result, editCalls()[1].opt) << c.start;
        EXPECT_EQ(c.result, getParameter(2)) << c.start;
    }
}

// Style 0 redraws the switch before telling the listener, style 1 tells it first; either way
// the listener hears of the change inside one begin/end edit bracket.
TEST(OnOffSwitch, StyleDecidesWhetherTheRedrawComesBeforeTheNotice)
{
    // Acts as both the editor interface and the control listener, so the switch's redraw request
    // (doIdleStuff) and its edit and change notices all land in one log, in order.
    struct Recorder : VSTGUIEditorInterface, CControlListener
    {
        void doIdleStuff() override
        {
            log.push_back("redraw");
            frame->redrawDirty();
        }
        bool beginEdit(long) override
        {
            log.push_back("begin");
            return true;
        }
        bool endEdit(long) override
        {
            log.push_back("end");
            return true;
        }
        void valueChanged(CDrawContext*, CControl* control) override
        {
            // Whether the switch is still dirty when the listener hears of the change shows
            // whether it was drawn before the notice.
            log.push_back(control->isDirty() ? "changed, not yet drawn" : "changed, drawn");
        }
        std::vector<std::string> log;
        CFrame* frame = nullptr;
    };
    struct Case
    {
        long style;
        std::vector<std::string> log;
    } cases[] = {{COnOffButton::kPreListenerUpdate, {"redraw", "begin", "changed, drawn", "end"}},
                 {COnOffButton::kPostListenerUpdate, {"begin", "changed, not yet drawn", "end", "redraw"}}};
    vstgui::OffscreenPlatform platform;
    vstgui::setPlatform(&platform);
    for (const Case& c : cases)
    {
        Recorder recorder;
        // On the off-screen platform any nonzero handle serves as the parent window.
        CFrame frame(CRect(0, 0, 40, 40), reinterpret_cast<void*>(std::uintptr_t{1}), &recorder);
        ASSERT_TRUE(frame.isOpen());
        recorder.frame = &frame;
        auto* onOff = new vrelOnOff(CRect(0, 0, 26, 26), &recorder, 2, nullptr, c.style);
        frame.addView(onOff);
        // Draws once before the click so the switch starts clean; only the click can make it dirty
        // again.
        frame.redrawDirty();
        CPoint where(5, 5);
        // Called directly on the control with the frame's draw context, bypassing the scripted
        // mouse.
        onOff->mouse(frame.getDrawContext(), where, kLButton);
        EXPECT_EQ(1.0f, onOff->getValue()) << c.style;
        EXPECT_EQ(c.log, recorder.log) << c.style;
    }
    // Unsets the platform so later tests do not keep this local object, which goes out of scope
    // here.
    vstgui::setPlatform(nullptr);
}

TEST_F(EditorTest, RightClicksAreIgnored)
{
    open();
    const float volume = getParameter(1);
    clearCalls();
    // Right clicks, with or without Control, must neither drag nor reset the knob.
    click(kKnobX, kKnobY, kRButton);
    click(kKnobX, kKnobY, kRButton | kControl);
    EXPECT_TRUE(editCalls().empty());
    EXPECT_EQ(volume, getParameter(1));

    click(kPageX, kPageY);
    ASSERT_EQ(1, editor()->getCurrentPage());
    clearCalls();
    click(kSwitchX, kSwitchY, kRButton);
    click(kMenuX, kMenuY, kRButton);
    EXPECT_TRUE(editCalls().empty());
    EXPECT_EQ(0, platform.popupsShown());
    // 1.0 is where the switch starts, as the threading test also expects, so the right click left
    // it untouched.
    EXPECT_EQ(1.0f, getParameter(2));
}

TEST_F(EditorTest, ChoosingChannel5SendsItsValueAndShowsItsName)
{
    open();
    click(kPageX, kPageY);
    clearCalls();
    const CRect item = channelPopupLayout().itemRect(5);
    // The centre of entry 5's rectangle, so the click lands within it.
    const CCoord x = (item.left + item.right) / 2, y = (item.top + item.bottom) / 2;
    // A press and release on the menu opens the popup; the next press and release, on the entry,
    // chooses it.
    play({{kMenuX, kMenuY, kLButton, 20}, {kMenuX, kMenuY, 0, 50}, {x, y, kLButton, 20}, {x, y, 0, 20}});
    ASSERT_EQ(1, platform.popupsShown());
    ASSERT_EQ(13u, platform.lastPopupEntries().size());
    EXPECT_EQ("Omni", platform.lastPopupEntries().front());
    EXPECT_EQ("CH 12", platform.lastPopupEntries().back());
    expectNotices(editCalls(), {{wire::audioMasterBeginEdit, 3}, {wire::audioMasterAutomate, 3}, {wire::audioMasterEndEdit, 3}});
    EXPECT_FLOAT_EQ(0.4234026f, editCalls()[1].opt);
    EXPECT_FLOAT_EQ(0.4234026f, getParameter(3));
    // Both the shown text and the menu's chosen index follow the choice.
    EXPECT_STREQ("CH 05", editor()->getChannelMenu()->getMenuText());
    EXPECT_EQ(5, editor()->getChannelMenu()->getCurrent());

    // The box: plum fill with white text.
    EXPECT_EQ(0xFF180018u, pixel(239, 212));
    int white = 0;
    for (int px = 238; px < 298; ++px)
        for (int py = 211; py < 230; ++py)
            white += (pixel(px, py) & 0xFFFFFF) > 0xC0C0C0 ? 1 : 0;
    EXPECT_GT(white, 10);
}

TEST_F(EditorTest, ClosingThePopupWithoutAChoiceStillEndsTheEdit)
{
    open();
    click(kPageX, kPageY);
    clearCalls();
    // The second press is at (20, 150), off the popup, closing it without a choice.
    play({{kMenuX, kMenuY, kLButton, 20}, {kMenuX, kMenuY, 0, 50}, {20, 150, kLButton, 20}, {20, 150, 0, 20}});
    EXPECT_EQ(1, platform.popupsShown());
    // The edit is still bracketed by begin and end, with no automate notice in between, and the
    // value stays 0.
    expectNotices(editCalls(), {{wire::audioMasterBeginEdit, 3}, {wire::audioMasterEndEdit, 3}});
    EXPECT_EQ(0.0f, getParameter(3));
}

TEST_F(EditorTest, ChannelBoxTextsOnBothPaths)
{
    open();
    click(kPageX, kPageY);
    struct Case
    {
        float value;
        const char* whileShown;
        const char* shownAfresh;
    } cases[] = {{0.07f, "Omni", "CH 01"}, {1.0f, "CH 12", "CH 13"}, {0.4234026f, "CH 05", "CH 05"}};
    for (const Case& c : cases)
    {
        setParameter(3, c.value);
        // Set on the test's own thread, the change shows in the open menu at once. The thread test
        // below shows that from another thread it waits for idle.
        EXPECT_STREQ(c.whileShown, editor()->getChannelMenu()->getMenuText()) << c.value;
        click(kPageX, kPageY);
        // Two page clicks leave the settings page and come back, so the menu's text is worked out
        // anew from the parameter.
        click(kPageX, kPageY);
        ASSERT_EQ(1, editor()->getCurrentPage());
        // The two paths differ at 0.07 ("Omni" against "CH 01") and at 1.0 ("CH 12" against "CH
        // 13"), and agree at 0.4234026. Both results are pinned here.
        EXPECT_STREQ(c.shownAfresh, editor()->getChannelMenu()->getMenuText()) << c.value;
    }
    // The menu's own entry is not touched by the host's changes.
    EXPECT_EQ(-1, editor()->getChannelMenu()->getCurrent());
}

TEST_F(EditorTest, PageButtonSwitchesOnEveryReEntryWhileHeld)
{
    open();
    struct Case
    {
        int reEntries;
        int page;
    } cases[] = {{0, 1}, {1, 0}, {2, 1}};
    for (const Case& c : cases)
    {
        // Start every case on the main page.
        if (editor()->getCurrentPage() != 0)
            click(kPageX, kPageY);
        clearCalls();
        // Pressed on the button, then moved out to y = 150 and back once per re-entry while held.
        // The press switches the page, and each re-entry switches it again: 0 re-entries end on
        // page 1, one on page 0, two on page 1.
        std::vector<MouseStep> steps{{kPageX, kPageY, kLButton, 30}};
        for (int i = 0; i < c.reEntries; ++i)
        {
            steps.push_back({kPageX, 150, kLButton, 30});
            steps.push_back({kPageX, kPageY, kLButton, 30});
        }
        steps.push_back({kPageX, kPageY, 0, 20});
        play(steps);
        EXPECT_EQ(c.page, editor()->getCurrentPage()) << c.reEntries;
        // The button brackets its gesture with begin and end notices under index 9999, with no
        // automation between them.
        expectNotices(editCalls(), {{wire::audioMasterBeginEdit, 9999}, {wire::audioMasterEndEdit, 9999}});
    }
    // The settings page shows its own background, page button, switch and menu.
    if (editor()->getCurrentPage() != 1)
        click(kPageX, kPageY);
    ASSERT_EQ(3, frame()->getNbViews());
    EXPECT_EQ(editor()->getPageButton(), frame()->getView(0));
    EXPECT_EQ(editor()->getTriggerSwitch(), frame()->getView(1));
    EXPECT_EQ(editor()->getChannelMenu(), frame()->getView(2));
    EXPECT_EQ(loadSkinPicture(10005).argb(5, 100), pixel(5, 100));
}

class PlayAreaTest : public EditorTest, public ::testing::WithParamInterface<std::tuple<CCoord, CCoord, bool>>
{
protected:
    // True when the voice sounds in the next block.
    bool sounding()
    {
        // 4096 frames on two channels; a left-channel peak above 1e-4 counts as sounding.
        std::vector<float> left(4096), right(4096);
        float* channels[] = {left.data(), right.data()};
        plugin->renderInPlace(channels, 4096);
        float peak = 0.0f;
        for (float v : left)
            peak = std::max(peak, std::fabs(v));
        return peak > 1e-4f;
    }
};

TEST_P(PlayAreaTest, ClickStartsTheRecordingOutsideTheKnobAndPageButton)
{
    const auto [x, y, triggers] = GetParam();
    open();
    ASSERT_FALSE(sounding());
    click(x, y);
    EXPECT_EQ(triggers, sounding()) << x << "," << y;
}

// The rectangles are half-open. (0, 70) is just below the page button, and (295, 200), (337, 212)
// and (316, 233) sit just outside the knob's left, right and bottom edges, so all play. (379, 69)
// is still on the page button, so it does not.
INSTANTIATE_TEST_SUITE_P(Points, PlayAreaTest,
                         ::testing::Values(std::make_tuple(10, 250, true), std::make_tuple(379, 259, true),
                                           std::make_tuple(0, 70, true), std::make_tuple(295, 200, true),
                                           std::make_tuple(337, 212, true), std::make_tuple(316, 233, true),
                                           std::make_tuple(189, 150, true), std::make_tuple(kKnobX, kKnobY, false),
                                           std::make_tuple(kPageX, kPageY, false), std::make_tuple(379, 69, false)));

TEST_F(EditorTest, HoverLookOnlyInsideThePlayAreaOfTheMainPage)
{
    open();
    struct Case
    {
        CCoord x, y;
        bool hovered;
    } cases[] = {{118, 82, true},  {261, 218, true},  {189, 150, true},  {117, 82, false},
                 {118, 81, false}, {262, 218, false}, {261, 219, false}, {-1, -1, false}};
    for (const Case& c : cases)
    {
        platform.moveTo(c.x, c.y);
        idle();
        idle();
        EXPECT_EQ(c.hovered, editor()->isPlayAreaHovered()) << c.x << "," << c.y;
        // The play button swaps its background between the two pictures, so the hover state can be
        // seen in its resource id.
        EXPECT_EQ(c.hovered ? 10008 : 10007, editor()->getPlayButton()->getBackground()->getResourceID());
    }
    // The look shows on the pad's ring.
    platform.moveTo(10, 250);
    idle();
    // (10, 250) is in the play area but outside the hover rectangle, so this pixel shows the plain
    // ring.
    const std::uint32_t plain = pixel(244, 150);
    platform.moveTo(189, 150);
    idle();
    idle();
    EXPECT_NE(plain, pixel(244, 150));

    click(kPageX, kPageY);
    platform.moveTo(189, 150);
    idle();
    // On the settings page the same point that hovered on the main page does not.
    EXPECT_FALSE(editor()->isPlayAreaHovered());
}

TEST_F(EditorTest, ParameterChangesFromAnotherThreadWaitForTheNextIdlePass)
{
    open();
    click(kPageX, kPageY);
    std::thread host([this] {
        setParameter(1, 0.25f);
        setParameter(2, 0.0f);
        setParameter(3, 0.4234026f);
        // Out-of-range indices set from the other thread must be dropped, not queued.
        editor()->setParameter(799, 0.5f);
        editor()->setParameter(800, 0.5f);
        editor()->setParameter(-1, 0.5f);
    });
    host.join();
    // The values from the other thread are not shown yet: the knob, switch and menu keep their
    // starting 0.9, 1.0 and "Omni" until the next idle.
    EXPECT_FLOAT_EQ(0.9f, editor()->getVolumeKnob()->getValue());
    EXPECT_FLOAT_EQ(1.0f, editor()->getTriggerSwitch()->getValue());
    EXPECT_STREQ("Omni", editor()->getChannelMenu()->getMenuText());
    idle();
    EXPECT_FLOAT_EQ(0.25f, editor()->getVolumeKnob()->getValue());
    EXPECT_FLOAT_EQ(0.0f, editor()->getTriggerSwitch()->getValue());
    EXPECT_STREQ("CH 05", editor()->getChannelMenu()->getMenuText());

    // Automation while the interface thread draws and switches pages: the last value wins.
    std::atomic<bool> done{false};
    std::thread automation([&] {
        for (int i = 0; i <= 2000; ++i)
        {
            setParameter(1, float(i % 101) / 100.0f);
            setParameter(3, float(i % 13) / 12.0f);
        }
        done = true;
    });
    for (int pass = 0; !done; ++pass)
    {
        idle();
        // Every fiftieth pass switches page, so controls are shown and removed while values keep
        // arriving.
        if (pass % 50 == 0)
            click(kPageX, kPageY);
    }
    automation.join();
    idle();
    // The last volume set is i = 2000, giving 81/100; the channel's last value, 2000 % 13 = 11,
    // i.e. 11/12, is not checked here.
    EXPECT_FLOAT_EQ(0.81f, editor()->getVolumeKnob()->getValue()); // 2000 % 101 = 81
}

// A host that constructs the effect on a loader thread and goes on setting parameters there
// while its interface thread opens, idles, switches pages and closes the editor. Under
// ThreadSanitizer (CI) no access of the loader thread may meet the editor's window or controls.
TEST(LoaderThreadHost, ParametersSetWhileAnotherThreadOpensTheEditor)
{
    qvtest::vst2::Host host;
    vstgui::OffscreenPlatform platform;
    vstgui::setPlatform(&platform);
    std::promise<AEffect*> made;
    std::future<AEffect*> handedOver = made.get_future();
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        AEffect* e = host.create(createQuorvalin);
        e->setParameter(e, 1, 0.25f);
        // Hands the effect over only after its first setParameter, so the loader is already
        // setting parameters when the interface thread first opens the editor.
        made.set_value(e);
        for (int i = 0; !stop; ++i)
        {
            e->setParameter(e, 1, float(i % 101) / 100.0f);
            e->setParameter(e, 2, float(i % 2));
            e->setParameter(e, 3, float(i % 13) / 12.0f);
        }
        e->setParameter(e, 1, 0.5f);
    });
    AEffect* effect = handedOver.get();
    // An arbitrary nonzero parent handle, enough for the off-screen platform.
    void* const parent = reinterpret_cast<void*>(std::uintptr_t{0x5151});
    auto dispatch = [&](VstInt32 opcode, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f);
    };
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        ASSERT_EQ(1, dispatch(wire::effEditOpen, parent));
        // A press and release on the page button, so every cycle also switches pages while the
        // loader sets values.
        platform.script({{190, 35, kLButton, 20}, {190, 35, 0, 20}}); // the page button
        do
            dispatch(wire::effEditIdle);
        while (platform.skipToNextStep());
        dispatch(wire::effEditIdle);
        dispatch(wire::effEditClose);
    }
    // The loader is stopped and joined first, so its final 0.5 is the last value set before the
    // editor opens again.
    stop = true;
    loader.join();
    // The loader's last value shows once the interface thread opens the window again.
    ASSERT_EQ(1, dispatch(wire::effEditOpen, parent));
    dispatch(wire::effEditIdle);
    auto* editor = static_cast<uEditor*>(AudioEffect::fromAeffect(effect)->getEditor());
    EXPECT_FLOAT_EQ(0.5f, editor->getVolumeKnob()->getValue());
    dispatch(wire::effEditClose);
    dispatch(wire::effClose);
    vstgui::setPlatform(nullptr);
}

TEST_F(EditorTest, BadParameterInputChangesNothingItShouldNot)
{
    open();
    click(kPageX, kPageY);
    // Index 0 and 4 sit just outside the three parameters the tests use; the others test the
    // extremes of the range and of the integer type.
    for (VstInt32 index : {-1, 0, 4, 800, INT_MAX, INT_MIN})
        editor()->setParameter(index, 0.5f);
    EXPECT_FLOAT_EQ(0.9f, editor()->getVolumeKnob()->getValue());
    EXPECT_FLOAT_EQ(1.0f, editor()->getTriggerSwitch()->getValue());
    EXPECT_STREQ("Omni", editor()->getChannelMenu()->getMenuText());

    // NaN shows as 0 and 7 as 1, the same pinning as the film strip test; −infinity leaves the
    // channel text at "Omni".
    setParameter(1, NAN);
    EXPECT_EQ(0.0f, editor()->getVolumeKnob()->getValue());
    setParameter(1, 7.0f);
    EXPECT_EQ(1.0f, editor()->getVolumeKnob()->getValue());
    setParameter(3, -INFINITY);
    EXPECT_STREQ("Omni", editor()->getChannelMenu()->getMenuText());

    skevOptionMenu* menu = editor()->getChannelMenu();
    menu->setMenuText(nullptr);
    // A null text is stored as a single space.
    EXPECT_STREQ(" ", menu->getMenuText());
    const std::string longText(200, 'x');
    menu->setMenuText(longText.c_str());
    // Text is cut to 127 characters.
    EXPECT_EQ(std::string(127, 'x'), menu->getMenuText());
    idle(); // draws the long text clipped to the box
}

TEST_F(EditorTest, AnyButtonStateAndClicksOutsideControlsAreHarmless)
{
    open();
    click(kPageX, kPageY);
    clearCalls();
    click(20, 150); // the settings page has nothing there
    click(20, 150, kRButton | kMButton);
    EXPECT_TRUE(editCalls().empty());

    // The patterns include all bits set, negative values and LONG_MIN, so no bit combination may
    // be read as a valid gesture.
    const long patterns[] = {0, kMButton, kRButton, kShift, kModifierMask, 0x7fffffffL, LONG_MIN, -1, -2};
    for (long buttons : patterns)
    {
        for (CControl* control : {static_cast<CControl*>(editor()->getTriggerSwitch()),
                                  static_cast<CControl*>(editor()->getChannelMenu()),
                                  static_cast<CControl*>(editor()->getVolumeKnob()),
                                  static_cast<CControl*>(editor()->getPageButton())})
        {
            CPoint where(kSwitchX, kSwitchY);
            control->mouse(frame()->getDrawContext(), where, buttons);
            // Each control must also cope with no draw context at all.
            control->mouse(nullptr, where, buttons);
        }
        idle();
    }
    // Whatever the gestures did, every parameter must still lie within 0 to 1.
    for (VstInt32 index = 1; index <= 3; ++index)
    {
        EXPECT_GE(getParameter(index), 0.0f);
        EXPECT_LE(getParameter(index), 1.0f);
    }
}

TEST_F(EditorTest, OpenFailsCleanlyWithoutAParentWindow)
{
    // No parent handle: the open answers 0, and no frame, bitmap or view may remain from it.
    EXPECT_EQ(0, dispatch(wire::effEditOpen, 0, 0, nullptr));
    EXPECT_EQ(nullptr, frame());
    EXPECT_EQ(bitmapsBefore, CBitmap::liveCount());
    EXPECT_EQ(viewsBefore, CView::liveCount());
    idle();
    // Set while the editor is closed; the next open must pick the value up.
    setParameter(1, 0.5f);
    dispatch(wire::effEditClose);
    open();
    EXPECT_FLOAT_EQ(0.5f, editor()->getVolumeKnob()->getValue());
}

// Both pages against reference pictures, within a tolerance for font rasterising differences.
// To regenerate after a deliberate change of skin or drawing, run the test program with
// QV_UPDATE_REFERENCES=1; it writes the pictures into tests/editor/data/.
TEST_F(EditorTest, PagesMatchTheirReferencePictures)
{
    const auto check = [this](const char* name) {
        cairo_surface_t* shot = frame()->getBackBuffer();
        // Flushes pending drawing into the surface before its pixels are read.
        cairo_surface_flush(shot);
        const std::string path = std::string(QV_EDITOR_DATA_DIR) + "/" + name;
        const char* update = std::getenv("QV_UPDATE_REFERENCES");
        // In update mode the shot is written as the new reference and nothing is compared.
        if (update != nullptr && std::string(update) == "1")
        {
            ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(shot, path.c_str()));
            return;
        }
        cairo_surface_t* reference = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(reference)) << path;
        ASSERT_EQ(380, cairo_image_surface_get_width(reference));
        ASSERT_EQ(260, cairo_image_surface_get_height(reference));
        long differing = 0;
        double sum = 0.0;
        for (int y = 0; y < 260; ++y)
            for (int x = 0; x < 380; ++x)
            {
                std::uint32_t r;
                // Cairo image data is native-endian 32-bit ARGB, so each row is found by stride
                // and a pixel read with memcpy has the same layout as pixel().
                std::memcpy(&r, cairo_image_surface_get_data(reference) + y * cairo_image_surface_get_stride(reference) + 4 * x, 4);
                const std::uint32_t p = pixel(x, y);
                int worst = 0;
                // Shifts 0, 8 and 16 pick blue, green and red; alpha is not compared.
                for (int shift : {0, 8, 16})
                {
                    const int d = std::abs(int((p >> shift) & 0xff) - int((r >> shift) & 0xff));
                    worst = std::max(worst, d);
                    sum += d;
                }
                // A pixel counts as differing when any one channel is off by more than 32.
                differing += worst > 32 ? 1 : 0;
            }
        cairo_surface_destroy(reference);
        // Fewer than 494 differing pixels (380 × 260 / 200, i.e. 0.5 %), and a mean channel
        // difference under 2.
        EXPECT_LT(differing, 380 * 260 / 200) << name;
        EXPECT_LT(sum / (380.0 * 260.0 * 3.0), 2.0) << name;
    };
    setParameter(1, 0.5f);
    setParameter(3, 0.4234026f);
    // The pointer is placed in the play area but outside the hover rectangle, so the main page is
    // drawn without its hover look.
    platform.moveTo(10, 250);
    open();
    idle();
    check("main_page.png");
    click(kPageX, kPageY);
    idle();
    check("settings_page.png");
}

TEST_F(EditorTest, AThousandOpenCloseCyclesLeaveNothingBehind)
{
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(1, dispatch(wire::effEditOpen, 0, 0, kParent));
        // Each open holds seven more bitmaps than before.
        EXPECT_EQ(bitmapsBefore + 7, CBitmap::liveCount());
        idle();
        if (i % 100 == 0)
            click(kPageX, kPageY); // close from the settings page too
        // A second open while one is already open must not leave a second set of bitmaps, views or
        // frames after the close.
        if (i % 250 == 0)
            dispatch(wire::effEditOpen, 0, 0, kParent); // a host opening twice
        dispatch(wire::effEditClose);
        ASSERT_EQ(bitmapsBefore, CBitmap::liveCount()) << i;
        ASSERT_EQ(viewsBefore, CView::liveCount()) << i;
        ASSERT_EQ(framesBefore, CFrame::liveCount()) << i;
    }
    EXPECT_EQ(0, platform.windowsOpen());
    // Closed: idle and parameter changes do nothing, the next open starts on the main page.
    idle();
    setParameter(1, 0.1f);
    open();
    EXPECT_EQ(0, editor()->getCurrentPage());
    EXPECT_FLOAT_EQ(0.1f, editor()->getVolumeKnob()->getValue());
}

TEST_F(EditorTest, EffectClosedWithTheWindowOpenLeavesNothingBehind)
{
    open();
    click(kPageX, kPageY);
    // Closing the effect with the window open and on the settings page must still release every
    // bitmap, view and frame.
    plugin->close();
    EXPECT_EQ(bitmapsBefore, CBitmap::liveCount());
    EXPECT_EQ(viewsBefore, CView::liveCount());
    EXPECT_EQ(framesBefore, CFrame::liveCount());
}

