// The order in which a run must deliver data blocks from basesim. A successful
// start of sampling begins a sampling epoch in which basesim numbers its blocks
// from 0 again, first selected unit first. Within an epoch the units take turns
// in the order base unit, Red, Blue, Yellow of the selected ones, each unit's
// block numbers rise strictly (a block lost on the way may leave a gap), and no
// block arrives twice.
//
// Test code, one thread: feed every delivered block in delivery order with the
// epoch it was delivered in.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comms/data_block_record.h"

namespace vex2::sim {

class BlockOrder {
public:
    // sensors: the selected units' mask (1 base unit, 2 Red, 4 Blue, 8 Yellow).
    explicit BlockOrder(int sensors)
    {
        for (int unit = 0; unit < 4; ++unit) {
            if ((sensors & (1 << unit)) != 0) {
                units_.push_back(unit);
            }
        }
    }

    // Empty when the block is in order; otherwise which block broke it and how.
    std::string Add(int epoch, const DataBlockRecord& block)
    {
        ++delivered_;
        if (epoch != epoch_) {
            epoch_ = epoch;
            inEpoch_ = 0;
            last_.fill(std::nullopt);
            seen_.clear();
        }
        ++inEpoch_;
        const int unit = block.source;
        const int number = block.block_number;
        std::string where = "block " + std::to_string(delivered_) + " of the run (epoch " + std::to_string(epoch) +
                            ", its block " + std::to_string(inEpoch_) + "): " + name(unit) + " block " +
                            std::to_string(number);
        std::string fault;
        const int due = units_.empty() ? -1 : units_[(inEpoch_ - 1) % units_.size()];
        if (unit != due) {
            fault = where + " where " + name(due) + "'s was due" +
                    (inEpoch_ == 1 ? " (the first of the epoch)" : "");
        } else if (seen_.count({unit, number}) != 0) {
            fault = where + " delivered twice in the epoch";
        } else if (last_[static_cast<std::size_t>(unit)] && number <= *last_[static_cast<std::size_t>(unit)]) {
            fault = where + " after " + name(unit) + " block " + std::to_string(*last_[static_cast<std::size_t>(unit)]);
        }
        if (unit >= 0 && unit < 4) {
            last_[static_cast<std::size_t>(unit)] = number;
        }
        seen_.insert({unit, number});
        return fault;
    }

private:
    static std::string name(int unit)
    {
        static const std::array<const char*, 4> names{"base unit", "Red", "Blue", "Yellow"};
        return unit >= 0 && unit < 4 ? names[static_cast<std::size_t>(unit)] : "unit " + std::to_string(unit);
    }

    std::vector<int> units_;
    int epoch_ = -1;
    std::size_t delivered_ = 0;
    std::size_t inEpoch_ = 0;
    std::array<std::optional<int>, 4> last_{};
    std::set<std::pair<int, int>> seen_;  // (unit, block number) of this epoch
};

}  // namespace vex2::sim
