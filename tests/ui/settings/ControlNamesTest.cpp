/*
 * Checks each ControlNames helper against the exact text a screen reader gets. Each case pairs a
 * built name with the expected string.
 */
#include "ui/settings/ControlNames.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

// The names a screen reader speaks for controls that show a symbol, a value
// or nothing: each says what it acts on, the value after its row's title.
TEST(ControlNames, EachControlSaysWhatItActsOn)
{
    using namespace ControlNames;
    struct Case {
        QString name;
        const char* expected;
    };
    // The cases show that a row title's trailing colon is dropped and that markup and '&' pass
    // through literally. Zero-based indices are spoken one-based: 0 gives "entry 1", 8 gives
    // "entry 9", and 2 gives "Remove entry 3".
    const Case cases[] = {
        {menuButton(QStringLiteral("Text encoding"), QStringLiteral("UTF-8 Full")), "Text encoding: UTF-8 Full"},
        {menuButton(QStringLiteral("Filesystem"), QStringLiteral("Probed: R&D <b>")), "Filesystem: Probed: R&D <b>"},
        {rowControl(QStringLiteral("Start at Login:")), "Start at Login"},
        {rowControl(QStringLiteral("Automatically check for updates")), "Automatically check for updates"},
        {helpButton(QStringLiteral("Preferences")), "Preferences help"},
        {addChip(QStringLiteral("Reserved names")), "Add to Reserved names"},
        {removeChip(QStringLiteral("CON"), QStringLiteral("Reserved names")), "Remove CON from Reserved names"},
        {removeChip(QStringLiteral("[SPACE]"), QStringLiteral("Strip leading")), "Remove [SPACE] from Strip leading"},
        {moveChipEarlier(QStringLiteral("-")), "Move - earlier"},
        {moveChipLater(QStringLiteral("_")), "Move _ later"},
        {limitField(QStringLiteral("Path depth")), "Path depth limit"},
        {translationCell(QStringLiteral("Hex"), 0), "Hex, entry 1"},
        {translationCell(QStringLiteral("Replace With"), 8), "Replace With, entry 9"},
        {removeTranslationEntry(2), "Remove entry 3"},
    };
    // Comparing as std::string makes a failure print both texts readably.
    for (const Case& c : cases) {
        EXPECT_EQ(c.name.toStdString(), c.expected);
    }
}

}  // namespace
}  // namespace tess
