// Every file the instrument keeps, saved with a fault injected at each step of
// the crash-safe save: a short write, a full disk, fsync failing, a read-only
// folder and a crash between writing and renaming. Whatever the fault, the
// previous file must still be there byte for byte, the caller must hear of the
// failure, and a temporary left by a crash must never pass for a result and
// must be gone at the next start.
//
// How each fault is made:
// - short write: RLIMIT_FSIZE in a forked child, SIGXFSZ ignored, so write()
//   stops part-way and then fails with EFBIG;
// - full disk: the folder is a small tmpfs filled to the last byte;
// - read-only folder: the tmpfs remounted read-only (the tests run as root,
//   which permission bits would not stop);
// - fsync failing and the crash before the rename: this program defines fsync
//   and rename itself, in front of the C library's (link-time interposition:
//   the code under test is unchanged and calls them as always).
// The mounts need root; without it those cases are skipped and say so.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/vex2_app.h"
#include "device/last_run_time.h"
#include "files/document_record.h"
#include "files/results_file.h"
#include "files/results_storage.h"
#include "files/three_station_file.h"
#include "pipes/pipe_materials_db.h"
#include "pipes/regression.h"
#include "platform/clock.h"
#include "platform/file_replace.h"
#include "platform/flash_folder.h"
#include "platform/window_post.h"
#include "app/fake_app_parts.h"

namespace {

std::atomic<bool> g_failFsync{false};
std::atomic<bool> g_dieBeforeRename{false};

template <class F> F real_function(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd)
{
    if (g_failFsync) {
        errno = EIO;
        return -1;
    }
    static const auto real = real_function<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    if (g_dieBeforeRename)
        ::kill(::getpid(), SIGKILL);
    static const auto real = real_function<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

namespace vex2 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_all(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_raw(const fs::path& file, const Bytes& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `save` in a child process and returns its wait status; the child exits
// 0 when the save said it succeeded, 1 when it said it failed.
int run_in_child(const std::function<bool()>& save, const std::function<void()>& before = {})
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (before)
            before();
        ::_exit(save() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// One file the instrument writes: its name in the folder, and the real call
// that writes it, true when the caller was told it was saved.
struct Writer {
    const char* what;
    const char* file;
    std::function<bool(const fs::path& folder)> save;
};

std::unique_ptr<DocumentRecord> sample_record()
{
    auto record = std::make_unique<DocumentRecord>();
    std::memset(record.get(), 0, sizeof(DocumentRecord));
    std::strcpy(record->Title, "NEW RUN");
    record->SyncPairBlockCount = 40;
    return record;
}

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> table = {
        {"two-station results", "RUN.kcd",
         [](const fs::path& folder) {
             return SaveResultsFile(folder / "RUN.kcd", *sample_record()) == ResultsFileStatus::Ok;
         }},
        {"three-station results", "LINE.kc3",
         [](const fs::path& folder) {
             const auto r = sample_record();
             ThreeStationResultBytes result{};
             result[20] = 7;
             return SaveThreeStationFile(folder / "LINE.kc3", *r, *r, *r, result, {900, 1400, 1200}) ==
                    ThreeStationFileStatus::Ok;
         }},
        {"regression point set", "POINTS.krf",
         [](const fs::path& folder) {
             RegressionDataSet set;
             set.nEntryCount = 1;
             set.Entries[0].bIncluded = 1;
             set.Entries[0].flTimeDelay = 0.012f;
             set.Entries[0].flPipeLength = 80.0f;
             return set.SaveDataFile(folder / "POINTS.krf");
         }},
        {"materials database", CPipeMaterialsDB::DATABASE_FILE,
         [](const fs::path& folder) {
             CPipeMaterialsDB db{platform::FlashFolder(folder)};
             return db.SaveDatabaseToDBFile();
         }},
        {"settings", SETTINGS_FILE_NAME,
         [](const fs::path& folder) {
             platform::RealClock clock;
             platform::RecordingPoster poster;
             StringTable strings;
             fakes::QuietApp quiet(clock, poster, folder, strings);
             quiet.app.SetContrastSetting(5);
             return quiet.app.SaveSettingsToRegistry();
         }},
        {"version file", VERSION_FILE_NAME,
         [](const fs::path& folder) {
             platform::RealClock clock;
             platform::RecordingPoster poster;
             StringTable strings;
             fakes::QuietApp quiet(clock, poster, folder, strings);
             return quiet.app.WriteVersionFile();
         }},
        {"clock offset", "ClockOffset.txt",
         [](const fs::path& folder) {
             platform::RealClock clock(folder / "ClockOffset.txt");
             return clock.SetLocalTime(platform::LocalTime{2031, 3, 4, 5, 6, 7, 0, 2});
         }},
        {"last run time", LAST_RUN_TIME_FILE,
         [](const fs::path& folder) {
             platform::RealClock clock;
             return WriteLastRunTime(platform::FlashFolder(folder), clock);
         }},
    };
    return table;
}

enum class Fault { ShortWrite, FullDisk, FsyncFails, ReadOnlyFolder, CrashBeforeRename };

const char* fault_name(Fault f)
{
    switch (f) {
    case Fault::ShortWrite: return "ShortWrite";
    case Fault::FullDisk: return "FullDisk";
    case Fault::FsyncFails: return "FsyncFails";
    case Fault::ReadOnlyFolder: return "ReadOnlyFolder";
    case Fault::CrashBeforeRename: return "CrashBeforeRename";
    }
    return "?";
}

// A folder of the test's own; a small tmpfs when the fault needs one.
class FaultFolder {
public:
    FaultFolder(const std::string& name, bool tmpfs)
    {
        path = fs::temp_directory_path() / ("vex2_faults_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        if (tmpfs) {
            mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
            mountError = errno;
        }
    }
    ~FaultFolder()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    bool ReadOnly() { return ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m") == 0; }
    // Fills the tmpfs to its last byte.
    void Fill()
    {
        std::ofstream out(path / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
            out.flush();
        out.close();
        std::ofstream last(path / "filler2", std::ios::binary);
        while (last.put('f'))
            last.flush();
    }

    fs::path path;
    bool mounted = false;
    int mountError = 0;
};

struct Case {
    std::size_t writer;
    Fault fault;
};

void PrintTo(const Case& c, std::ostream* out) { *out << writers()[c.writer].what << " / " << fault_name(c.fault); }

std::string case_name(const testing::TestParamInfo<Case>& info)
{
    std::string what = writers()[info.param.writer].what;
    for (char& c : what)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return what + "_" + fault_name(info.param.fault);
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (std::size_t w = 0; w < writers().size(); ++w)
        for (Fault f : {Fault::ShortWrite, Fault::FullDisk, Fault::FsyncFails, Fault::ReadOnlyFolder,
                        Fault::CrashBeforeRename})
            cases.push_back({w, f});
    return cases;
}

class SaveUnderFault : public testing::TestWithParam<Case> {};

TEST_P(SaveUnderFault, PreviousFileIntactAndFailureReported)
{
    const Writer& writer = writers()[GetParam().writer];
    const Fault fault = GetParam().fault;
    const bool needsTmpfs = fault == Fault::FullDisk || fault == Fault::ReadOnlyFolder;
    FaultFolder folder(std::string(fault_name(fault)) + "_" + std::to_string(GetParam().writer), needsTmpfs);
    if (needsTmpfs && !folder.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(folder.mountError) << "): needs root";

    // The earlier save: the writer's own bytes, so the file is one a reader takes.
    ASSERT_TRUE(writer.save(folder.path)) << writer.what << ": the save without a fault must work";
    const fs::path target = folder.path / writer.file;
    Bytes previous = read_all(target);
    ASSERT_FALSE(previous.empty());
    // Marked, so that a rewrite with the same content could not pass for "intact".
    previous.back() ^= 0x5A;
    write_raw(target, previous);
    const std::vector<std::string> before = names_in(folder.path);

    bool reportedFailure = false;
    switch (fault) {
    case Fault::ShortWrite: {
        const int status = run_in_child([&] { return writer.save(folder.path); }, [] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        ASSERT_TRUE(WIFEXITED(status)) << "the child died: " << status;
        reportedFailure = WEXITSTATUS(status) == 1;
        break;
    }
    case Fault::FullDisk:
        folder.Fill();
        reportedFailure = !writer.save(folder.path);
        fs::remove(folder.path / "filler");
        fs::remove(folder.path / "filler2");
        break;
    case Fault::FsyncFails:
        g_failFsync = true;
        reportedFailure = !writer.save(folder.path);
        g_failFsync = false;
        break;
    case Fault::ReadOnlyFolder:
        ASSERT_TRUE(folder.ReadOnly()) << std::strerror(errno);
        reportedFailure = !writer.save(folder.path);
        break;
    case Fault::CrashBeforeRename: {
        const int status = run_in_child([&] { return writer.save(folder.path); }, [] { g_dieBeforeRename = true; });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was to die at the rename";
        break;
    }
    }

    EXPECT_EQ(read_all(target), previous) << writer.what << " after " << fault_name(fault);
    if (fault != Fault::CrashBeforeRename) {
        EXPECT_TRUE(reportedFailure) << writer.what << ": a failed save was reported as saved";
        EXPECT_EQ(names_in(folder.path), before) << "a temporary file was left behind";
        return;
    }

    // A crash leaves the temporary: it is not a result, and the next start
    // takes it away and nothing else.
    std::vector<std::string> leftovers;
    for (const std::string& name : names_in(folder.path))
        if (std::find(before.begin(), before.end(), name) == before.end())
            leftovers.push_back(name);
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_TRUE(platform::IsReplacingTemporaryName(leftovers[0])) << leftovers[0];
    EXPECT_FALSE(IsResultsFileName(leftovers[0])) << leftovers[0];
    EXPECT_EQ(CountResultsFiles(folder.path), IsResultsFileName(writer.file) ? 1 : 0);

    platform::RealClock clock;
    platform::RecordingPoster poster;
    StringTable strings;
    fakes::QuietApp quiet(clock, poster, folder.path, strings);
    CVEX2App& app = quiet.app;
    ASSERT_TRUE(app.InitInstanceCore());
    EXPECT_FALSE(fs::exists(folder.path / leftovers[0])) << "the start-up kept " << leftovers[0];
    EXPECT_TRUE(fs::exists(target));
    // The start-up writes the settings and the version file itself.
    if (writer.file != std::string(SETTINGS_FILE_NAME) && writer.file != std::string(VERSION_FILE_NAME)) {
        EXPECT_EQ(read_all(target), previous) << "the start-up changed " << writer.file;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFileEveryFault, SaveUnderFault, testing::ValuesIn(all_cases()), case_name);

// A save never takes the place of what is not a file: a named pipe, a device
// or a folder is left as it was and the save fails.
TEST(ReplaceTarget, WhatIsNotAFileIsRefusedAndLeftAsItWas)
{
    const fs::path folder = fs::temp_directory_path() / ("vex2_replace_target_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "a folder");
    ASSERT_EQ(::mkfifo((folder / "a pipe").c_str(), 0600), 0);
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    for (const char* name : {"a pipe", "a folder"}) {
        SCOPED_TRACE(name);
        const fs::path target = folder / name;
        const fs::file_type before = fs::symlink_status(target).type();
        EXPECT_TRUE(platform::WriteFileReplacing(target, bytes)) << "refused";
        EXPECT_EQ(fs::symlink_status(target).type(), before);
    }
    if (fs::exists("/dev/null") && fs::is_character_file("/dev/null")) {
        EXPECT_TRUE(platform::WriteFileReplacing("/dev/null", bytes));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(platform::WriteFileReplacing(folder / "a file", bytes)) << "a new file is written";
    EXPECT_FALSE(platform::WriteFileReplacing(folder / "a file", bytes)) << "and replaced";
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 3u) << "no temporary left behind";
    fs::remove_all(folder);
}

TEST(TemporaryName, OnlyTheSavesOwnTemporariesAreTakenForLeftovers)
{
    struct Row {
        const char* name;
        bool temporary;
        const char* why;
    };
    const Row rows[] = {
        {".RUN.kcd.a1B2c3.tmp", true, "a results file's temporary"},
        {".VEX2Config.txt.ZZZZZZ.tmp", true, "the settings' temporary"},
        {".x.000000.tmp", true, "the shortest target name"},
        {"RUN.kcd", false, "a result"},
        {"RUN.kcd.a1B2c3.tmp", false, "not hidden: not one of ours"},
        {".RUN.kcd.a1B2c.tmp", false, "five random characters"},
        {".RUN.kcd.a1B-c3.tmp", false, "a character mkstemp never makes"},
        {".RUN.kcda1B2c3.tmp", false, "no dot before the random part"},
        {".RUN.kcd.a1B2c3", false, "the older form without .tmp: the random part could end in KCD"},
        {"..a1B2c3.tmp", false, "no target name"},
        {".tmp", false, "too short"},
        {"mlist.fd.tmp", false, "another program's temporary"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::IsReplacingTemporaryName(row.name), row.temporary) << row.name << ": " << row.why;
}

TEST(TemporaryName, LeftoversAreRemovedAndNothingElse)
{
    FaultFolder folder("leftovers", false);
    const std::vector<std::string> kept = {"RUN.kcd", "Y.KC3", ".hidden", "notes.tmp", "VEX2Config.txt"};
    for (const std::string& name : kept)
        write_raw(folder.path / name, {1, 2, 3});
    fs::create_directories(folder.path / ".DIR.kcd.a1B2c3.tmp");
    write_raw(folder.path / ".RUN.kcd.q9Q9q9.tmp", {1});
    write_raw(folder.path / ".VEX2Config.txt.AAAAAA.tmp", {1});

    EXPECT_EQ(platform::RemoveReplacingLeftovers(folder.path), 2);
    std::vector<std::string> expected = kept;
    expected.push_back(".DIR.kcd.a1B2c3.tmp");  // a folder is never a leftover
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder.path), expected);
}

TEST(TemporaryName, ASaveNamesItsTemporaryInThePattern)
{
    FaultFolder folder("pattern", false);
    const int status = run_in_child(
        [&] {
            const Bytes bytes = {1, 2, 3, 4};
            return !platform::WriteFileReplacing(folder.path / "RUN.kcd", bytes);
        },
        [] { g_dieBeforeRename = true; });
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> names = names_in(folder.path);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(platform::IsReplacingTemporaryName(names[0])) << names[0];
    EXPECT_TRUE(names[0].starts_with(".RUN.kcd.")) << names[0];
    EXPECT_EQ(read_all(folder.path / names[0]), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(CountResultsFiles(folder.path), 0);
}

// The factory files seeded at the first start go through the same save: a
// start cut short never leaves a half-copied file that later starts would take
// as present.
TEST(FactorySeeding, AShortWriteLeavesNoHalfCopiedFactoryFile)
{
    FaultFolder factory("factory", false);
    Bytes content(5000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7);
    write_raw(factory.path / "mlist.fd", content);
    FaultFolder flash("seeded", false);
    fs::remove_all(flash.path);

    const int status = run_in_child([&] { return platform::FlashFolder(flash.path).Prepare(factory.path); }, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(names_in(flash.path).empty()) << "a half-copied or temporary file was left";

    ASSERT_TRUE(platform::FlashFolder(flash.path).Prepare(factory.path));
    EXPECT_EQ(read_all(flash.path / "mlist.fd"), content);
}

}  // namespace
}  // namespace vex2
