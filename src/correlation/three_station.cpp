#include "correlation/three_station.h"

#include <cmath>
#include <cstring>

#include "platform/trace.h"

namespace vex2 {

ThreeStationResult NewThreeStationResult() {
    ThreeStationResult r;
    std::memset(&r, 0, sizeof r);
    for (int k = 0; k < 3; ++k) {
        r.Pair[k].PairIndex = k;
    }
    return r;
}

void DoThreeStationCalculation(ThreeStationResult& result, float redBlueDelay, float blueYellowDelay,
                               float redYellowDelay) {
    platform::Trace("CThreeStationForm::DoThreeStationCalculation - True");
    result.Pair[0].TimeDelay = redBlueDelay;
    result.Pair[1].TimeDelay = blueYellowDelay;
    result.Pair[2].TimeDelay = redYellowDelay;
    CalculateThreeStationResult(result);
}

void CalculateThreeStationResult(ThreeStationResult& result) {
    float delay[3];
    float distance[3];
    float ratio[3];
    for (int k = 0; k < 3; ++k) {
        delay[k] = result.Pair[k].TimeDelay;
        distance[k] = result.Pair[k].Distance;
        ratio[k] = delay[k] / distance[k];
        result.Pair[k].Ratio = ratio[k];
    }
    // The pair with the largest delay per metre has the leak outside it: its
    // delay is the travel time between its two units.
    float r = std::fabs(ratio[0]);
    for (int k = 1; k < 3; ++k) {
        if (std::fabs(ratio[k]) > r) {
            r = std::fabs(ratio[k]);
        }
    }
    const float velocity = 1.0f / r;
    result.Velocity = velocity;

    float near[3];
    for (int k = 0; k < 3; ++k) {
        near[k] = (distance[k] - velocity * delay[k]) * 0.5f;
    }
    result.Pair2NearDistance = near[2];
    result.Pair2FarDistance = distance[2] - near[2];
    result.Pair0NearDistance = near[0];
    result.Pair0FarDistance = distance[0] - near[0];
    result.Pair1NearDistance = near[1];
    result.Pair1FarDistance = distance[1] - near[1];

    // All delays 0 (no peak yet) or a distance of 0 give an infinite or zero
    // velocity and distances that are not numbers; every comparison below
    // would then pass and call them a leak.
    bool resolved = std::isfinite(velocity) && velocity > 0.0f;
    for (float d : near)
        resolved = resolved && std::isfinite(d);
    if (!resolved) {
        result.Valid = 0;
        return;
    }
    if (std::fabs(result.Pair2FarDistance) < THREE_STATION_MIN_DISTANCE ||
        std::fabs(result.Pair2NearDistance) < THREE_STATION_MIN_DISTANCE) {
        result.Valid = 0;
        return;
    }
    result.Valid = 1;
    if (result.Pair0NearDistance >= THREE_STATION_MIN_DISTANCE) {
        result.LeakCase = 0;
    } else if (result.Pair1FarDistance >= THREE_STATION_MIN_DISTANCE) {
        result.LeakCase = 1;
    } else {
        result.LeakCase = 2;
    }
    std::memset(result.Zero, 0, sizeof result.Zero);
}

}  // namespace vex2
