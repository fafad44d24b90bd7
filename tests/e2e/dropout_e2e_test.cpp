// Short radio dropouts in the middle of a run, as a crew meets them in the
// street: vex2 --simulate=dropout-mid-run --fast --key-script dropout-mid-run.keys.
// The line goes silent for 3 s and for 1.5 s while blocks are fetched; the run
// must ride both out by itself: no comms failure, no resume, no question to
// the crew, and no pair lost.
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/program_support.h"

namespace vex2::ui {
namespace {

using namespace test;
namespace fs = std::filesystem;

TEST(DropoutRun, ShortSilencesMidRunCostNoPairAndAskNobody)
{
    const std::string name = "dropout-mid-run";
    const fs::path out = fs::path(VEX2_BINARY_DIR) / "e2e" / name;
    fs::remove_all(out);
    fs::create_directories(out / "flash");
    QProcess vex2;
    StartScriptedRun(vex2, out, name);
    ASSERT_TRUE(vex2.waitForStarted(10000));
    const bool finished = vex2.waitForFinished(10 * 60 * 1000);
    if (!finished)
        vex2.kill();
    const std::vector<std::string> trace = ReadLines(out / "trace.txt");
    ASSERT_TRUE(finished) << "still running; last trace line: " << (trace.empty() ? "" : trace.back());
    ASSERT_EQ(vex2.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(vex2.exitCode(), 0) << "the 50 pairs did not come (exit 3) or the program failed";

    // Both silences met the block requests, which resynchronised the link and
    // asked again until the line was back.
    const long first = Find(trace, "TM_GET_DATA_BLOCK - link lost: resynchronised before the retry");
    ASSERT_GE(first, 0) << "no dropout met the block requests";
    EXPECT_GE(Count(trace, "TM_GET_DATA_BLOCK - link lost: resynchronised before the retry"), 2);

    EXPECT_EQ(Find(trace, "nDataBlockRetryCount completed"), -1) << "no comms failure";
    EXPECT_EQ(Find(trace, "DSPRevisionCheck Called", first), -1) << "no firmware check after the dropout";
    EXPECT_EQ(Find(trace, "OnCommsFailure"), -1) << "the run was not resumed";
    EXPECT_EQ(Find(trace, "resynchronisation not confirmed"), -1);
    EXPECT_EQ(Find(trace, "CErrorDialog"), -1) << "nobody was told or asked anything";
    EXPECT_EQ(Find(trace, "its pair is lost"), -1) << "every block found its partner";
    EXPECT_EQ(Find(trace, "block of an earlier sampling start"), -1);
    EXPECT_GE(Count(trace, "OnRetrieveNewDataBlock - Process new data block returned true", first), 30)
        << "pairs went on being correlated after the first dropout";
}

}  // namespace
}  // namespace vex2::ui
