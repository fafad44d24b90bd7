// A three-station run as the instrument stores it, for the kcdtool tests: Red,
// Blue and Yellow at 0, 120 and 300 m, the leak at 70 m, 1100 m/s; each pair's
// sums (12 blocks a unit) in its document and the form's result beside them.
#pragma once

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "comms/data_block_record.h"
#include "correlation/correlation.h"
#include "correlation/noise_synth.h"
#include "correlation/three_station.h"
#include "files/three_station_file.h"

namespace vex2::tools::test {

struct ThreeStationRun {
    std::array<std::unique_ptr<DocumentRecord>, 3> docs;  // Red-Blue, Blue-Yellow, Red-Yellow
    ThreeStationResultBytes result{};
    std::vector<std::uint8_t> fileBytes;  // the .kc3
};

inline ThreeStationRun MakeThreeStationRun()
{
    ThreeStationRun run;
    NoiseSynth synth(5);
    const double positions[3] = {0, 120, 300};
    for (int u = 0; u < 3; ++u)
        synth.AddSensor({std::fabs(positions[u] - 70.0) / 1100.0, 1.0, 0.3, 40u + static_cast<unsigned>(u)});
    const std::int32_t combinations[3] = {6, 12, 10};
    const int units[3][2] = {{1, 2}, {2, 3}, {1, 3}};
    for (int k = 0; k < 3; ++k) {
        run.docs[k] = std::make_unique<DocumentRecord>();
        std::memset(run.docs[k].get(), 0, sizeof(DocumentRecord));
        run.docs[k]->SensorCombination = combinations[k];
        run.docs[k]->m_nSensorType = 1;
        CCorrelation engine;
        engine.SetDocument(run.docs[k].get());
        engine.SetSensorCombination(combinations[k]);
        engine.SetThreeStationMode(true);
        engine.StartRun();
        for (int n = 0; n < 12; ++n)
            for (int unit : units[k]) {
                const SynthBlock s =
                    synth.MakeBlock(unit - 1, n, static_cast<std::uint8_t>(unit), static_cast<std::uint16_t>(n));
                DataBlockRecord b;
                b.source = s.source;
                b.sensor_status = 1;
                b.battery_level = s.battery_level;
                b.block_number = s.block_number;
                b.gain_exponent = s.gain_exponent;
                b.block_size = s.block_size;
                b.samples = s.samples;
                engine.ProcessNewDataBlockRecord(b);
            }
        engine.StopRun();
    }
    ThreeStationResult r = NewThreeStationResult();
    const float distances[3] = {120, 180, 300};
    for (int k = 0; k < 3; ++k)
        r.Pair[k].Distance = distances[k];
    // What the form had computed and stored; recorrelation must find it again.
    DoThreeStationCalculation(r, 20.0f / 1100, -180.0f / 1100, -160.0f / 1100);
    std::memcpy(run.result.data(), &r, sizeof r);
    run.fileBytes = EncodeThreeStationFile(*run.docs[0], *run.docs[1], *run.docs[2], run.result, {1013, 1242, 1100});
    return run;
}

}  // namespace vex2::tools::test
