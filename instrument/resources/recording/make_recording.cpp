// Build-time generator of the instrument's built-in recording: twelve seconds of a plucked
// arpeggio over four chords (Am F C G) with a bass note per chord, synthesised here, written as
// 578,743 frames of mono signed 16-bit little-endian 48 kHz PCM.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kRate = 48000;
constexpr int kFrames = 578743;
constexpr double kPi = 3.14159265358979323846;

double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// A plucked-string tone: decaying harmonics, the upper ones dying faster, slightly stretched.
void addPluck (std::vector<double>& mix, double startSeconds, int note, double level, double lengthSeconds)
{
    const double f0 = midiToHz (note);
    const int start = static_cast<int> (startSeconds * kRate);
    const int length = static_cast<int> (lengthSeconds * kRate);
    for (int n = 0; n < length && start + n < kFrames; ++n)
    {
        const double t = static_cast<double> (n) / kRate;
        const double attack = t < 0.003 ? t / 0.003 : 1.0;
        const double release = n > length - 2400 ? (length - n) / 2400.0 : 1.0;
        double v = 0.0;
        for (int k = 1; k <= 8; ++k)
        {
            const double fk = f0 * k * (1.0 + 0.0004 * k * k);
            if (fk >= kRate / 2.0)
                break;
            v += std::sin (2.0 * kPi * fk * t) * std::exp (-t * (1.2 + 0.9 * k)) / k;
        }
        mix[static_cast<std::size_t> (start + n)] += level * attack * release * v;
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output.pcm>\n", argv[0]);
        return 2;
    }
    std::vector<double> mix (kFrames, 0.0);
    // Am, F, C, G: root (bass) and the arpeggio notes of each chord, three seconds each.
    const int chords[4][5] = {
        {45, 57, 60, 64, 69}, {41, 57, 60, 65, 69}, {48, 60, 64, 67, 72}, {43, 59, 62, 67, 71}};
    const int pattern[8] = {1, 2, 3, 4, 3, 2, 1, 2};
    for (int c = 0; c < 4; ++c)
    {
        const double chordStart = 3.0 * c;
        addPluck (mix, chordStart, chords[c][0], 0.55, 3.0);
        for (int s = 0; s < 8; ++s)
            addPluck (mix, chordStart + 0.375 * s, chords[c][pattern[s]], 0.35, 1.4);
    }
    double peak = 0.0;
    for (double v : mix)
        peak = std::fmax (peak, std::fabs (v));
    const double scale = peak > 0.0 ? 0.7 / peak : 0.0; // about -3 dBFS at the loudest

    std::FILE* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
        return 1;
    for (double v : mix)
    {
        const long s = std::lround (v * scale * 32767.0);
        const auto u = static_cast<std::uint16_t> (static_cast<std::int16_t> (s));
        const unsigned char bytes[2] = {static_cast<unsigned char> (u & 0xFF),
                                        static_cast<unsigned char> (u >> 8)};
        if (std::fwrite (bytes, 1, 2, out) != 2)
        {
            std::fclose (out);
            return 1;
        }
    }
    return std::fclose (out) == 0 ? 0 : 1;
}
