// Where the instrument's editor (instrument/editor/uEditor.cpp) puts what a test's user reaches for
// with the pointer, in the editor's own coordinates.
#pragma once

namespace qvtest::editor_layout
{

constexpr int width = 380;
constexpr int height = 260;
// A point on the Volume knob, whose image starts at (296, 191); a vertical drag changes Volume.
constexpr int volumeKnobX = 310;
constexpr int volumeKnobY = 205;

} // namespace qvtest::editor_layout
