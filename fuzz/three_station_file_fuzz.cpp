// Three-station files (".kc3") come from outside like ".kcd": any bytes must be
// refused cleanly or give contents that encode back to the same bytes, and the
// contents must survive what opening the file does: each pair recorrelated and
// the three delays turned into a velocity and a leak.
//
// Input: a whole file (235884 or 235880 bytes), or in compact form the magic,
// each pair document's first 604 bytes (up to its spectra), the 112-byte result
// and the sensor type, laid at their places over a file of zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "correlation/correlation.h"
#include "correlation/three_station.h"
#include "file_layout.h"
#include "files/three_station_file.h"
#include "pipes/pipe_model.h"

namespace {

constexpr std::size_t kHeader = offsetof(vex2::DocumentRecord, Spectrum1);
constexpr std::size_t kDoc = vex2::DOCUMENT_RECORD_OLD_SIZE;
constexpr vex2::fuzz::Piece kCompact[] = {
    {0, 4},
    {4, kHeader},
    {4 + kDoc, kHeader},
    {4 + 2 * kDoc, kHeader},
    {4 + 3 * kDoc, vex2::THREE_STATION_RESULT_BYTES + 4},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2;
    std::vector<std::uint8_t> file;
    if (size == THREE_STATION_FILE_SIZE || size == THREE_STATION_FILE_OLD_SIZE) {
        file.assign(data, data + size);
    } else {
        file.assign(THREE_STATION_FILE_SIZE, 0);
        fuzz::LayPieces({data, size}, kCompact, file);
    }

    auto contents = std::make_unique<ThreeStationFileContents>();
    if (DecodeThreeStationFile(file, *contents) != ThreeStationFileStatus::Ok)
        return 0;
    const auto again = EncodeThreeStationFile(contents->Pairs[PAIR_RED_BLUE], contents->Pairs[PAIR_BLUE_YELLOW],
                                              contents->Pairs[PAIR_RED_YELLOW], contents->Result, contents->Setup);
    // The older form has no sensor type; the rest is the same bytes.
    if (again.size() != THREE_STATION_FILE_SIZE ||
        std::memcmp(again.data(), file.data(), THREE_STATION_FILE_OLD_SIZE) != 0 ||
        (file.size() == THREE_STATION_FILE_SIZE && again != file))
        std::abort();

    static std::unique_ptr<CCorrelation> engines[3] = {std::make_unique<CCorrelation>(),
                                                       std::make_unique<CCorrelation>(),
                                                       std::make_unique<CCorrelation>()};
    float delays[3] = {};
    for (int k = 0; k < 3; ++k) {
        DocumentRecord& d = contents->Pairs[k];
        const int segments = GetPipeSegmentCount(std::span<const PipeSegment>(d.Pipe));
        if (segments < 0 || segments > MAX_PIPE_SEGMENTS)
            std::abort();
        engines[k]->SetDocument(&d);
        (void)engines[k]->ReCorrelate();
        delays[k] = engines[k]->Result().TimeDelay;
        engines[k]->SetDocument(nullptr);
    }
    ThreeStationResult result;
    std::memcpy(&result, contents->Result.data(), sizeof result);
    std::memset(result.Rest, 0, sizeof result.Rest);
    DoThreeStationCalculation(result, delays[0], delays[1], delays[2]);
    return 0;
}
