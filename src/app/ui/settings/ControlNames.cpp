/*
 * Builds the names a screen reader speaks for controls that show a symbol or a value instead of
 * words, by joining fixed English phrases around the titles and chip texts the caller passes in;
 * each function is pure and keeps no state.
 */
#include "ui/settings/ControlNames.h"

namespace tess::ControlNames {

QString menuButton(const QString& rowTitle, const QString& value)
{
    return rowTitle + QStringLiteral(": ") + value;
}

QString rowControl(const QString& rowTitle)
{
    // Only one trailing colon is dropped: "Start at Login:" gives "Start at Login", and a title
    // without a colon passes through unchanged.
    return rowTitle.endsWith(u':') ? rowTitle.chopped(1) : rowTitle;
}

QString helpButton(const QString& sectionTitle)
{
    return sectionTitle + QStringLiteral(" help");
}

QString addChip(const QString& fieldTitle)
{
    return QStringLiteral("Add to ") + fieldTitle;
}

QString removeChip(const QString& chip, const QString& fieldTitle)
{
    return QStringLiteral("Remove ") + chip + QStringLiteral(" from ") + fieldTitle;
}

QString moveChipEarlier(const QString& chip)
{
    return QStringLiteral("Move ") + chip + QStringLiteral(" earlier");
}

QString moveChipLater(const QString& chip)
{
    return QStringLiteral("Move ") + chip + QStringLiteral(" later");
}

QString limitField(const QString& limitTitle)
{
    return limitTitle + QStringLiteral(" limit");
}

QString translationCell(const QString& columnTitle, std::size_t position)
{
    return columnTitle + QStringLiteral(", entry ") + QString::number(position + 1);
}

QString removeTranslationEntry(std::size_t position)
{
    // Counts from 1 just as translationCell does, so a row's cells and its remove button speak the
    // same entry number.
    return QStringLiteral("Remove entry ") + QString::number(position + 1);
}

}  // namespace tess::ControlNames
