// ".krf" regression point sets arrive as files the operator opens; any bytes may
// be in them. Load, then use the set as the regression screen does.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pipes/regression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vex2::RegressionDataSet set;
    std::size_t total = 0;
    if (!set.LoadData(std::span<const std::uint8_t>(data, size)))
        return 0;
    set.CalculateRegression();
    const vex2::RegressionPlotScale scale = vex2::GetRegressionPlotScale(set);
    if (const auto line = vex2::GetRegressionLine(set, scale))
        total += line->flDelay1 < line->flDelay2;
    for (int i = 0; i < set.nEntryCount; ++i) {
        total += vex2::EntryFileName(set.Entries[i]).size();
        total += vex2::FormatEntryDelay(set.Entries[i].flTimeDelay, true).size();
        total += vex2::FormatEntryLength(set.Entries[i].flPipeLength, true).size();
    }
    total += vex2::FormatRegressionVelocity(set.flSlope, true, true).size();
    total += vex2::FormatRegressionDistance(set.flIntercept, false).size();
    while (set.nEntryCount > 0)
        set.DeleteOrRestore(0);
    volatile std::size_t keep = total;
    (void)keep;
    return 0;
}
