#pragma once

// The names a screen reader speaks for the advanced settings panel's
// controls that show a symbol, a value or nothing at all instead of words,
// as pure functions over the texts they stand beside. Plain text.

#include <QString>

#include <cstddef>

namespace tess::ControlNames {

// A menu button by its row's title and the value it shows:
// "Text encoding: UTF-8 Full".
QString menuButton(const QString& rowTitle, const QString& value);

// A switch without words of its own, by its row's title: "Start at Login"
// for "Start at Login:".
QString rowControl(const QString& rowTitle);

// A section's help button: "Preferences help".
QString helpButton(const QString& sectionTitle);

// The add button of a chip field, by the field's row: "Add to Strip leading".
QString addChip(const QString& fieldTitle);
// A chip's remove button: "Remove CON from Reserved names".
QString removeChip(const QString& chip, const QString& fieldTitle);
// An ordered chip's move buttons: "Move - earlier", "Move - later".
QString moveChipEarlier(const QString& chip);
QString moveChipLater(const QString& chip);

// The text field of an optional limit: "File name limit".
QString limitField(const QString& limitTitle);

// A cell of the translation table, by its column title and the position of
// its entry (from 0; the name counts from 1): "Hex, entry 3".
QString translationCell(const QString& columnTitle, std::size_t position);
// An entry's remove button: "Remove entry 3" for position 2.
QString removeTranslationEntry(std::size_t position);

}  // namespace tess::ControlNames
