// A minimal PNG encoder: 8-bit RGB, no filtering, zlib "stored" blocks. The
// pictures kcdtool draws are small, so compression is not worth a dependency.
#pragma once

#include <cstdint>
#include <vector>

namespace vex2::tools {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Image {
public:
    Image(int width, int height, Rgb background);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Points outside the image are ignored.
    void Set(int x, int y, Rgb colour);
    Rgb Get(int x, int y) const;
    void FillRect(int x0, int y0, int x1, int y1, Rgb colour);  // inclusive corners
    void VerticalLine(int x, int y0, int y1, Rgb colour);
    void Line(int x0, int y0, int x1, int y1, Rgb colour);

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

std::vector<std::uint8_t> EncodePng(const Image& image);

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace vex2::tools
