// Results files (".kcd") come from outside (copied onto the flash disk, handed to
// kcdtool): decoding any bytes must refuse cleanly or give a record that encodes
// back to the same bytes, and the record must then survive what opening it does:
// the file list's details, the pipe's leak position and the recorrelation.
//
// Input: a whole file (83578 or 78590 bytes), or its first 2 + 604 bytes (the
// tag and the document's header up to the spectra) over a file of zeros.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "correlation/correlation.h"
#include "file_layout.h"
#include "files/results_file.h"
#include "files/text_field.h"
#include "pipes/pipe_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2;
    // The text fields' reader and writer take any bytes too.
    char field[13];
    (void)WriteTextField(field, std::string_view(reinterpret_cast<const char*>(data), size), true);
    (void)ReadTextField(std::span<const char>(reinterpret_cast<const char*>(data), size));

    std::vector<std::uint8_t> file;
    if (size == RESULTS_FILE_SIZE || size == RESULTS_FILE_OLD_SIZE) {
        file.assign(data, data + size);
    } else {
        file.assign(RESULTS_FILE_SIZE, 0);
        const fuzz::Piece header[] = {{0, 2 + offsetof(DocumentRecord, Spectrum1)}};
        fuzz::LayPieces({data, size}, header, file);
    }

    auto record = std::make_unique<DocumentRecord>();
    std::memset(record.get(), 0x77, sizeof *record);
    ResultsFileInfo info;
    if (DecodeResultsFile(file, *record, &info) != ResultsFileStatus::Ok) {
        // A refusal leaves the record as it was.
        for (std::size_t i = 0; i < sizeof *record; ++i)
            if (reinterpret_cast<const std::uint8_t*>(record.get())[i] != 0x77)
                std::abort();
        return 0;
    }
    const auto again = EncodeResultsFile(*record);
    const std::size_t n = info.OlderForm ? RESULTS_FILE_OLD_SIZE : RESULTS_FILE_SIZE;
    if (file.size() != n || again.size() < n || std::memcmp(again.data(), file.data(), n) != 0)
        std::abort();

    (void)GetFileDetails("\\NOR Flash\\x.kcd", *record);
    (void)GetTextField(record->ElapsedTimeText);
    const std::span<const PipeSegment> pipe(record->Pipe);
    const int segments = GetPipeSegmentCount(pipe);
    if (segments < 0 || segments > MAX_PIPE_SEGMENTS)
        std::abort();

    // Opening the file recorrelates it on the application's engine.
    static auto engine = std::make_unique<CCorrelation>();
    engine->SetDocument(record.get());
    engine->SetSensorCombination(record->SensorCombination);
    (void)engine->ReCorrelate();
    const float delay = engine->Result().TimeDelay;
    if (segments > 0) {
        (void)CalculateLeakPosition(pipe, delay);
        (void)IsLeakOutOfBracket(GetTotalPipeDelay(pipe), delay);
    }
    engine->SetDocument(nullptr);
    return 0;
}
