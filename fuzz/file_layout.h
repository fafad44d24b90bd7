// Results files are tens of kilobytes, nearly all of it spectra. A fuzzer input
// of a file's exact size is taken as the file; any other input is the file's
// header fields in a compact form (see each target), laid over a file of zeros
// at their places, so that mutations reach the fields that steer the readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vex2::fuzz {

// Copies consecutive pieces of `input` to the given offsets of `file`; pieces
// past the end of the input stay zero.
struct Piece {
    std::size_t offset;
    std::size_t bytes;
};

inline void LayPieces(std::span<const std::uint8_t> input, std::span<const Piece> pieces, std::vector<std::uint8_t>& file)
{
    std::size_t at = 0;
    for (const Piece& p : pieces) {
        const std::size_t n = std::min(p.bytes, input.size() - std::min(at, input.size()));
        if (n > 0)
            std::memcpy(file.data() + p.offset, input.data() + at, n);
        at += p.bytes;
    }
}

}  // namespace vex2::fuzz
