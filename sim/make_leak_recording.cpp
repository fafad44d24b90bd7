// Writes the leak-like recording the shipped example scenario plays
// (sim/scenarios/recordings/leak-hiss.wav): 8000 Hz, 16-bit, mono, 6 s of
// hiss in 150..1000 Hz. Deterministic, so the file can be made again exactly.
//
//   make_leak_recording OUT.wav
#include <cstdio>

#include "recording.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_leak_recording OUT.wav\n");
        return 2;
    }
    constexpr int rate = 8000;
    const auto hiss = vex2::sim::LeakLikeNoise(rate, 6.0, 150.0, 1000.0, 2026);
    std::string error;
    if (!vex2::sim::WriteWav(argv[1], rate, {hiss}, error)) {
        std::fprintf(stderr, "make_leak_recording: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
