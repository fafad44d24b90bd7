// What the correlation screens say of a result's confidence (correlation/
// correlation_confidence.h): the string of each level and, for the three-station
// form's result, the one level that stands for the three pairs. Called on the
// screens' thread whenever a screen shows a new result.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "correlation/correlation_confidence.h"

namespace vex2 {

inline constexpr std::uint32_t S_CONFIDENCE_TRUSTED = 66420;       // "位置可信"
inline constexpr std::uint32_t S_CONFIDENCE_UNSURE = 66421;        // "结果不确定"
inline constexpr std::uint32_t S_CONFIDENCE_INTERFERENCE = 66422;  // "可能是泵或电气干扰"

// The string of a level; 0 for none (nothing is shown).
constexpr std::uint32_t ConfidenceTextId(ConfidenceLevel level) {
    switch (level) {
        case ConfidenceLevel::Trusted: return S_CONFIDENCE_TRUSTED;
        case ConfidenceLevel::Unsure: return S_CONFIDENCE_UNSURE;
        case ConfidenceLevel::Interference: return S_CONFIDENCE_INTERFERENCE;
        case ConfidenceLevel::None: break;
    }
    return 0;
}

// A position made from several pairs is no surer than its weakest pair: a pair
// without a result leaves none, a pair that may be interference warns, a pair
// that may be chance makes the whole unsure.
constexpr ConfidenceLevel WeakestConfidence(std::initializer_list<ConfidenceLevel> levels) {
    ConfidenceLevel weakest = ConfidenceLevel::Trusted;
    auto rank = [](ConfidenceLevel l) {
        switch (l) {
            case ConfidenceLevel::None: return 0;
            case ConfidenceLevel::Interference: return 1;
            case ConfidenceLevel::Unsure: return 2;
            case ConfidenceLevel::Trusted: break;
        }
        return 3;
    };
    for (ConfidenceLevel l : levels) {
        if (rank(l) < rank(weakest)) {
            weakest = l;
        }
    }
    return levels.size() == 0 ? ConfidenceLevel::None : weakest;
}

}  // namespace vex2
