// Coded spectra come off the radio and the serial link with only an 8-bit
// checksum behind them: any bytes must decode or fail cleanly, whatever decodes
// must survive the engine without a non-finite sum, and the encoder must read
// back what it reports.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "correlation/correlation.h"
#include "correlation/spectrum_codec.h"

namespace {

struct Engine {
    vex2::DocumentRecord doc{};
    vex2::CCorrelation engine;
    Engine() {
        engine.SetDocument(&doc);
        engine.StartRun();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vex2;
    const std::span<const std::uint8_t> bytes(data, size);

    SpectrumValues values;
    const SpectrumDecodeResult decoded = SpectrumCodec::Decode(bytes, values);
    if (decoded.Bins() < 0 || decoded.Bins() > 1023) {
        std::abort();
    }
    if (decoded.ok()) {
        std::array<std::uint8_t, 8192> stream{};
        const auto encoded = SpectrumCodec::Encode(values, stream);
        if (!encoded.fits) {
            std::abort();  // 8192 bytes hold any 2048 values
        }
        SpectrumValues again;
        const auto back = SpectrumCodec::Decode(std::span(stream).first(encoded.bytes), again);
        if (!back.ok() || again != encoded.coded) {
            std::abort();
        }
    }

    // The same bytes as a block of either sensor, alternating, at a depth the
    // first byte chooses; a pair runs the whole correlation.
    static auto engine = std::make_unique<Engine>();
    static std::uint16_t number = 0;
    engine->doc.m_nDetectionRange = size > 0 ? data[0] % 3 : 0;
    DataBlockView block;
    block.source = static_cast<std::uint8_t>(number & 1 ? 2 : 1);
    block.sensor_status = 1;
    block.block_number = number++;
    block.gain_exponent = static_cast<std::int8_t>(size > 1 ? data[1] : 0);
    block.samples = bytes.first(std::min<std::size_t>(size, SPECTRUM_CODED_BYTES));
    engine->engine.ProcessNewDataBlock(block);
    // Whatever the gain byte says, the running sums stay finite.
    for (int k = 0; k < ACCUMULATOR_SLOTS; ++k) {
        for (const ComplexBin& bin : engine->engine.AccumulatedCrossSpectrum(k)) {
            if (!std::isfinite(bin.re) || !std::isfinite(bin.im)) {
                std::abort();
            }
        }
    }
    return 0;
}
