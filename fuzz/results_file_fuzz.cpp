// Results files come from outside (copied onto the flash disk, handed to
// kcdtool): decoding any bytes must refuse cleanly or give a record that encodes
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "files/results_file.h"
#include "files/text_field.h"
#include "files/three_station_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vex2;
    const std::span<const std::uint8_t> bytes(data, size);

    auto record = std::make_unique<DocumentRecord>();
    std::memset(record.get(), 0x77, sizeof *record);
    ResultsFileInfo info;
    if (DecodeResultsFile(bytes, *record, &info) == ResultsFileStatus::Ok) {
        const auto again = EncodeResultsFile(*record);
        const std::size_t n = info.OlderForm ? RESULTS_FILE_OLD_SIZE : RESULTS_FILE_SIZE;
        if (size < n || std::memcmp(again.data(), data, n) != 0)
            std::abort();
        (void)GetFileDetails("\\NOR Flash\\x.kcd", *record);
        (void)GetTextField(record->ElapsedTimeText);
    } else {
        // A refusal leaves the record as it was.
        for (std::size_t i = 0; i < sizeof *record; ++i)
            if (reinterpret_cast<const std::uint8_t*>(record.get())[i] != 0x77)
                std::abort();
    }

    auto contents = std::make_unique<ThreeStationFileContents>();
    (void)DecodeThreeStationFile(bytes, *contents);

    char field[13];
    (void)WriteTextField(field, std::string_view(reinterpret_cast<const char*>(data), size), true);
    (void)ReadTextField(std::span<const char>(reinterpret_cast<const char*>(data), size));
    return 0;
}
