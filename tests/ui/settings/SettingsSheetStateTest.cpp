/*
 * Checks the settings sheet's pure formatting helpers: the database size and count texts, and the
 * daemon block built from a service status, whether the daemon answered, and optionally the user's
 * access. Each test feeds a table of inputs through a static helper and compares the returned
 * strings and flags, with no widgets involved.
 */
#include "ui/settings/SettingsSheetState.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

TEST(SettingsSheetStateTest, DatabaseFigures)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Sizes use 1000 bytes per unit and round to the nearest shown digit. For example, 999,600
    // bytes is 999.6 KB, which rounds to 1000 KB and so shows as "1 MB". 12,345,678 bytes shows as
    // "12.3 MB", and any non-zero size below 1500 bytes shows as "1 KB".
    const Case cases[] = {
        {0, "0 KB"},
        {1, "1 KB"},
        {999, "1 KB"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'400, "999 KB"},
        {999'600, "1 MB"},
        {1'500'000, "1.5 MB"},
        {12'345'678, "12.3 MB"},
        {999'960'000, "1 GB"},
        {3'210'000'000, "3.21 GB"},
        {1'234'567'000'000, "1,234.57 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(SettingsSheetState::databaseSizeText(c.bytes).toStdString(), c.text);
    }
    // Unlike the size text, the count has no thousands separator: 1234567 stays as one run of
    // digits.
    EXPECT_EQ(SettingsSheetState::databaseCountText(0), QStringLiteral("0 files"));
    EXPECT_EQ(SettingsSheetState::databaseCountText(1234567), QStringLiteral("1234567 files"));
}

TEST(SettingsSheetStateTest, DaemonBlockFollowsStatusAndPing)
{
    struct Case {
        ServiceStatus status;
        bool ready;
        const char* text;
        const char* button;
        bool box;
    };
    // Only the enabled status turns the button into "systemd". Readiness alone sets the status
    // text and whether the action box shows.
    const Case cases[] = {
        {ServiceStatus::enabled, true, "Helper is running", "systemd", false},
        {ServiceStatus::enabled, false, "Helper not available", "systemd", true},
        {ServiceStatus::notRegistered, false, "Helper not available", "Enable Helper", true},
        {ServiceStatus::requiresApproval, false, "Helper not available", "Enable Helper", true},
        {ServiceStatus::notFound, false, "Helper not available", "Enable Helper", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const auto block = SettingsSheetState::daemonBlock(c.status, c.ready);
        EXPECT_EQ(block.ready, c.ready);
        EXPECT_EQ(block.statusText.toStdString(), c.text);
        EXPECT_EQ(block.buttonTitle.toStdString(), c.button);
        EXPECT_EQ(block.showsActionBox, c.box);
        // Step 1 always quotes the button's title, whichever it is.
        EXPECT_EQ(block.step1.toStdString(), std::string("1. Click '") + c.button + "' above.");
        EXPECT_EQ(block.opensServiceSettings, c.status == ServiceStatus::enabled);
    }
}

// A user the daemon does not serve is told why, and what helps.
TEST(SettingsSheetState, AUserOutsideTheAdministratorsGroupIsToldWhy)
{
    // Access is denied with group 'sudo'. The status text names the group, step 1 becomes asking
    // an administrator, and the click instruction moves to step 3.
    const HelperAccess outside {false, "sudo"};
    const auto block = SettingsSheetState::daemonBlock(ServiceStatus::enabled, false, outside);
    EXPECT_EQ(block.statusText.toStdString(), "Helper not available: your account is not in the group 'sudo' it serves");
    EXPECT_TRUE(block.showsActionBox);
    EXPECT_EQ(block.step1.toStdString(), "1. Ask an administrator to add your account to the group 'sudo'.");
    EXPECT_EQ(block.step3.toStdString(), "3. Click 'systemd' above.");
    // Once the daemon answers, there is nothing to explain.
    EXPECT_EQ(SettingsSheetState::daemonBlock(ServiceStatus::enabled, true, outside).statusText.toStdString(), "Helper is running");
    // With access granted, even a service that is not found gets the plain unavailable text.
    EXPECT_EQ(SettingsSheetState::daemonBlock(ServiceStatus::notFound, false, HelperAccess {true, "wheel"}).statusText.toStdString(),
        "Helper not available");
}

}  // namespace
}  // namespace tess
