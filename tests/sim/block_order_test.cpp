/*
 * Feeds short hand-written delivery sequences to a BlockOrder and checks the first complaint it
 * returns. Each case builds a fresh checker from a sensor mask and passes its blocks to Add in
 * order. Correct sequences must give no complaint at all, and faulty ones must name the block and
 * the kind of fault.
 */
#include "block_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace vex2::sim {
namespace {

// The integration runs rely on this check to catch a misordered delivery, so it
// must itself catch each kind and name the block.
TEST(BlockOrderTest, EachKindOfMisorderIsCaughtAndNamed)
{
    struct Delivered {
        int epoch;
        int unit;
        int number;
    };
    const struct {
        const char* why;
        // A mask with one bit per unit: 6 selects Red and Blue (2 + 4), and 13 selects base unit,
        // Blue and Yellow (1 + 4 + 8), so its turns run 0, 2, 3 and then 0 again.
        int sensors;
        std::vector<Delivered> blocks;
        const char* fault;  // expected in the first fault; empty: all in order
    } cases[] = {
        {"Red and Blue in turn, numbers rising", 6, {{0, 1, 0}, {0, 2, 0}, {0, 1, 1}, {0, 2, 1}}, ""},
        {"a gap after a lost block is allowed", 6, {{0, 1, 0}, {0, 2, 0}, {0, 1, 3}, {0, 2, 3}}, ""},
        {"a new epoch starts again at 0", 6, {{0, 1, 0}, {0, 2, 0}, {0, 1, 1}, {0, 2, 1}, {1, 1, 0}, {1, 2, 0}}, ""},
        {"an epoch without blocks is no fault", 6, {{0, 1, 0}, {0, 2, 0}, {3, 1, 0}, {3, 2, 0}}, ""},
        {"the base unit comes before the outstations", 13, {{0, 0, 0}, {0, 2, 0}, {0, 3, 0}, {0, 0, 1}}, ""},
        {"a repeated block", 6, {{0, 1, 0}, {0, 2, 0}, {0, 1, 1}, {0, 2, 0}},
         "block 4 of the run (epoch 0, its block 4): Blue block 0 delivered twice in the epoch"},
        {"a block older than the last of its unit", 6, {{0, 1, 5}, {0, 2, 5}, {0, 1, 4}},
         "block 3 of the run (epoch 0, its block 3): Red block 4 after Red block 5"},
        {"the same unit twice in a row", 6, {{0, 1, 0}, {0, 1, 1}},
         "block 2 of the run (epoch 0, its block 2): Red block 1 where Blue's was due"},
        {"an old epoch's block after a restart", 6, {{0, 1, 0}, {0, 2, 0}, {1, 2, 0}},
         "block 3 of the run (epoch 1, its block 1): Blue block 0 where Red's was due (the first of the epoch)"},
        {"an unselected unit", 6, {{0, 1, 0}, {0, 3, 0}}, "Yellow block 0 where Blue's was due"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        BlockOrder order(c.sensors);
        std::string first;
        for (const auto& d : c.blocks) {
            DataBlockRecord block;
            block.source = static_cast<std::uint8_t>(d.unit);
            block.block_number = static_cast<std::uint16_t>(d.number);
            std::string fault = order.Add(d.epoch, block);
            if (first.empty()) {
                // Only the first fault is kept, because a block out of turn shifts the count and
                // can make later blocks look wrong as well.
                first = fault;
            }
        }
        if (*c.fault == '\0') {
            EXPECT_EQ(first, "");
        } else {
            // A substring match lets a case give just the part of the message that matters, as the
            // unselected unit's case does.
            EXPECT_NE(first.find(c.fault), std::string::npos) << "fault was: " << first;
        }
    }
}

}  // namespace
}  // namespace vex2::sim
