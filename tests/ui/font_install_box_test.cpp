// The start-up's font box does its file work off the screens' thread: a font of
// several megabytes is read, checked and copied while the screens' thread goes
// on serving its events, and the box closes with the font registered.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "device/font_install.h"
#include "screens/device/chinese_font_file_copy.h"
#include "ui/test_ui.h"

namespace vex2::ui::test {
namespace {

namespace fs = std::filesystem;

TEST(FontInstallation, TheScreensThreadRunsWhileTheFontIsInstalled)
{
    const fs::path systemFont = SystemCjkFontFile();
    ASSERT_TRUE(fs::exists(systemFont)) << "the CJK font the screens use";
    const fs::path folder = fs::temp_directory_path() / ("vex2_font_box_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);

    // The installer starts, then waits (bounded) until the screens' thread has
    // served a timer of the test's own: on the screens' thread it never would.
    std::mutex mutex;
    std::condition_variable changed;
    bool installing = false;
    bool screensServed = false;
    std::thread::id installerThread;
    auto installer = [&](const platform::FlashFolder& flash, const fs::path& fonts, const fs::path& system) {
        std::unique_lock lock(mutex);
        installerThread = std::this_thread::get_id();
        installing = true;
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return screensServed; });
        lock.unlock();
        return CChineseFontFileCopy::InstallFile(flash, fonts, system);
    };
    QTimer screens;
    QObject::connect(&screens, &QTimer::timeout, [&] {
        std::lock_guard lock(mutex);
        if (installing)
            screensServed = true;
        changed.notify_all();
    });
    screens.start(5);

    CChineseFontFileCopy box(TestUi(), platform::FlashFolder(folder), folder / "fonts", systemFont, installer);
    ASSERT_TRUE(box.InstallNeeded());
    EXPECT_EQ(box.DoModal(), IDOK) << "the box closes itself once the font is in";
    screens.stop();
    EXPECT_TRUE(screensServed) << "the screens' thread was held while the font was installed";
    EXPECT_NE(installerThread, std::this_thread::get_id());
    EXPECT_EQ(box.MessageId(), 0u);
    EXPECT_TRUE(fs::is_regular_file(folder / "fonts" / INSTALLED_FONT_FILE));
    EXPECT_FALSE(box.InstalledFamily().isEmpty()) << "the running screens take the font";
    fs::remove_all(folder);
}

}  // namespace
}  // namespace vex2::ui::test
