/*
 * Builds a settings card that shows the active settings' translation table as editable rows, each
 * with a key field, a code-point field, a replacement field and a remove button. Edits go to
 * MonitorViewModel::updateActiveSettings and do not touch the widgets themselves. The model's
 * activeSettingsChanged signal then calls refresh. Refresh grows or shrinks the row list to match
 * the entries and copies each entry into its row's fields. Each row is tied to the position it was
 * made for, so row i always edits entry i. The card's own event filter paints the table's rounded
 * box and the shading on odd rows.
 */
#include "ui/settings/TranslationTableCard.h"

#include "model/MonitorViewModel.h"
#include "rules/TranslationTable.h"
#include "ui/settings/ControlNames.h"
#include "ui/settings/HelpContent.h"
#include "ui/settings/HelpToggleButton.h"
#include "ui/settings/SectionHeader.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/settings/TranslationTableState.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace tess {

namespace {

// Fixed pixel widths of the key, hex and button columns, shared by the titles and the cells so
// they line up. The replacement column takes the width that is left.
constexpr int kKeyWidth = 80;
constexpr int kHexWidth = 100;
constexpr int kButtonWidth = 24;
constexpr qreal kBoxRadius = 4.0;
constexpr qreal kOutlineOpacity = 0.2;
constexpr qreal kOddRowOpacity = 0.05;
// Dynamic property set on each row widget. eventFilter reads it to shade every second row,
// starting at position 1.
const char* const kOddRowProperty = "oddRow";
// The column titles, which also name each row's cells for a screen reader.
const char* const kKeyColumn = "Character(s)";
const char* const kHexColumn = "Hex";
const char* const kReplacementColumn = "Replace With";

// Makes a flat tool button with a 14 px icon in the placeholder colour. Its width is fixed to the
// button column, so it sits under the empty last title.
QToolButton* symbolButton(QWidget* parent, std::string_view name, const QString& objectName)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIcon(symbol::icon(name, QPalette::PlaceholderText));
    button->setIconSize(QSize(14, 14));
    button->setFixedWidth(kButtonWidth);
    return button;
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Shows `text` unless the field already does (keeps the cursor where it is).
void showText(QLineEdit* field, const QString& text)
{
    // Comparing first means refresh does not reset the text and cursor of a field when it shows
    // back the same value the user just typed. The blocker stops the programmatic setText from
    // emitting the field's signals.
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
        if (!field->hasFocus()) {
            field->setCursorPosition(0);  // a long text shows its start
        }
    }
}

}  // namespace

// m_rowsLayout is made without a parent and gets its owner when it is added to the box layout
// below. m_add is made only after the box exists.
TranslationTableCard::TranslationTableCard(MonitorViewModel& model, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_helpButton(new HelpToggleButton(HelpContent::translationTable(), this))
    , m_count(new QLabel(this))
    , m_box(new QWidget(this))
    , m_rowsLayout(new QVBoxLayout)
    , m_add(nullptr)
{
    setObjectName(QStringLiteral("translationTableCard"));
    auto* headerRow = new QHBoxLayout;
    auto* header = new SectionHeader(symbol::icon("character.book.closed"), QStringLiteral("Translation Table"), this);
    header->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    headerRow->addWidget(header);
    m_count->setObjectName(QStringLiteral("entryCountLabel"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setFont(settingsCard::captionTwoFont());
    m_count->setForegroundRole(QPalette::PlaceholderText);
    headerRow->addWidget(m_count);
    headerRow->addStretch(1);
    headerRow->addWidget(m_helpButton);
    contentLayout()->addLayout(headerRow);

    m_box->setObjectName(QStringLiteral("tableBox"));
    // Lets eventFilter paint the rounded background and outline behind the box's children.
    m_box->installEventFilter(this);
    auto* box = new QVBoxLayout(m_box);
    // The 1 px margin keeps the children inside the 1 px outline that eventFilter draws.
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(0);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(4, 2, 4, 2);
    columns->setSpacing(0);
    // A positive width fixes the title to that width with no stretch. Zero makes it the stretching
    // column, which matches how makeRow lays out the cells.
    const auto columnTitle = [this, columns](const QString& text, int width) {
        auto* title = new QLabel(text, m_box);
        title->setTextFormat(Qt::PlainText);
        title->setFont(settingsCard::captionTwoFont());
        title->setForegroundRole(QPalette::PlaceholderText);
        if (width > 0) {
            title->setFixedWidth(width);
        }
        columns->addWidget(title, width > 0 ? 0 : 1);
    };
    columnTitle(QString::fromLatin1(kKeyColumn), kKeyWidth);
    columnTitle(QString::fromLatin1(kHexColumn), kHexWidth);
    columnTitle(QString::fromLatin1(kReplacementColumn), 0);
    // An empty title holds the remove buttons' column, so the other titles stay above their cells.
    columnTitle(QString(), kButtonWidth);
    box->addLayout(columns);
    box->addWidget(settingsCard::divider(m_box));

    m_rowsLayout->setSpacing(0);
    box->addLayout(m_rowsLayout);

    auto* addRow = new QHBoxLayout;
    addRow->setContentsMargins(4, 1, 4, 1);
    addRow->setSpacing(0);
    addRow->addStretch(1);
    m_add = symbolButton(m_box, "plus.circle", QStringLiteral("addEntryButton"));
    m_add->setToolTip(QStringLiteral("Add entry"));
    m_add->setAccessibleName(QStringLiteral("Add entry"));
    connect(m_add, &QToolButton::clicked, this, &TranslationTableCard::addEntry);
    addRow->addWidget(m_add);
    box->addLayout(addRow);
    contentLayout()->addWidget(m_box);

    // Every settings change, including those the card's own edits cause, rebuilds the rows. The
    // call just below fills them for the current settings.
    connect(&m_model, &MonitorViewModel::activeSettingsChanged, this, &TranslationTableCard::refresh);
    refresh();
}

void TranslationTableCard::editKey(std::size_t position, const QString& text)
{
    // The position was fixed when the row was made, so a row whose entry no longer exists is
    // ignored.
    if (position >= m_model.activeSettings().translationTable.entries.size()) {
        return;
    }
    const std::string key = text.toStdString();
    // The typed text becomes the key exactly as it stands, with no parsing.
    m_model.updateActiveSettings([position, &key](TransformationSettings& settings) { settings.translationTable.entries[position].from = key; });
}

void TranslationTableCard::editHex(std::size_t position, const QString& text)
{
    if (position >= m_model.activeSettings().translationTable.entries.size()) {
        return;
    }
    // Input that does not parse returns here without changing the entry. The field then keeps what
    // the user typed, because refresh leaves a focused hex field alone while the key is unchanged.
    const std::optional<std::string> key = TranslationTable::parseCharacterInput(text.toStdString());
    if (!key) {
        return;
    }
    m_model.updateActiveSettings([position, &key](TransformationSettings& settings) { settings.translationTable.entries[position].from = *key; });
}

void TranslationTableCard::editReplacement(std::size_t position, const QString& text)
{
    if (position >= m_model.activeSettings().translationTable.entries.size()) {
        return;
    }
    const std::string replacement = text.toStdString();
    m_model.updateActiveSettings(
        [position, &replacement](TransformationSettings& settings) { settings.translationTable.entries[position].to = replacement; });
}

// Erasing shifts the later entries down by one. Refresh then drops the last row and reloads the
// remaining fields, so row i still shows entry i.
void TranslationTableCard::removeEntry(std::size_t position)
{
    if (position >= m_model.activeSettings().translationTable.entries.size()) {
        return;
    }
    m_model.updateActiveSettings([position](TransformationSettings& settings) {
        auto& entries = settings.translationTable.entries;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
    });
}

void TranslationTableCard::addEntry()
{
    // A new entry starts with an empty key and "_" as its replacement, the same text as the
    // replacement field's placeholder.
    m_model.updateActiveSettings([](TransformationSettings& settings) { settings.translationTable.entries.push_back(TranslationEntry {"", "_"}); });
}

// Acts only on Paint events. The box and every row reach here because this filter is installed on
// them. The event is then passed on to Card::eventFilter and not consumed here.
bool TranslationTableCard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        auto* widget = static_cast<QWidget*>(watched);
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& palette = widget->palette();
        if (widget == m_box) {
            QPainterPath path;
            // Shrinking the rectangle by half a pixel puts the 1 px outline on pixel centres,
            // inside the widget's bounds.
            path.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
            painter.fillPath(path, palette.color(QPalette::Base));
            painter.setPen(QPen(theme::withOpacity(theme::secondaryLabel(palette), kOutlineOpacity), 1.0));
            painter.drawPath(path);
        } else if (widget->property(kOddRowProperty).toBool()) {
            painter.fillRect(widget->rect(), theme::withOpacity(theme::secondaryLabel(palette), kOddRowOpacity));
        }
    }
    return Card::eventFilter(watched, event);
}

// Builds the widgets for the entry at `position` and appends them to the rows layout. The position
// is baked into the accessible names and the edit connections, so rows must be added in order from
// 0. Refresh adds them that way.
TranslationTableCard::Row TranslationTableCard::makeRow(std::size_t position)
{
    Row row;
    row.widget = new QWidget(m_box);
    row.widget->setObjectName(QStringLiteral("entryRow"));
    row.widget->installEventFilter(this);
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(4, 1, 4, 1);
    layout->setSpacing(0);
    const QFont font = theme::monospacedCaptionFont(QApplication::font());
    // Same width rule as the column titles: a positive width fixes the cell, and zero makes it
    // stretch.
    const auto cell = [&row, &font, layout, position](const QString& objectName, const char* column, int width) {
        auto* field = new QLineEdit(row.widget);
        field->setObjectName(objectName);
        // The accessible name joins the column title with the row's position, so a screen reader
        // can tell cells in different rows apart.
        field->setAccessibleName(ControlNames::translationCell(QString::fromLatin1(column), position));
        field->setFont(font);
        if (width > 0) {
            field->setFixedWidth(width);
        }
        layout->addWidget(field, width > 0 ? 0 : 1);
        return field;
    };
    row.key = cell(QStringLiteral("keyLineEdit"), kKeyColumn, kKeyWidth);
    row.hex = cell(QStringLiteral("hexLineEdit"), kHexColumn, kHexWidth);
    row.hex->setPlaceholderText(QStringLiteral("U+0000"));
    row.replacement = cell(QStringLiteral("replacementLineEdit"), kReplacementColumn, 0);
    row.replacement->setPlaceholderText(QStringLiteral("_"));
    row.remove = symbolButton(row.widget, "minus.circle", QStringLiteral("removeEntryButton"));
    row.remove->setAccessibleName(ControlNames::removeTranslationEntry(position));
    layout->addWidget(row.remove);
    // textEdited fires only on user input, not on the setText calls in refresh, so refreshing
    // never writes back to the model.
    connect(row.key, &QLineEdit::textEdited, this, [this, position](const QString& text) { editKey(position, text); });
    connect(row.hex, &QLineEdit::textEdited, this, [this, position](const QString& text) { editHex(position, text); });
    connect(row.replacement, &QLineEdit::textEdited, this, [this, position](const QString& text) { editReplacement(position, text); });
    connect(row.remove, &QToolButton::clicked, this, [this, position] { removeEntry(position); });
    // Positions 1, 3, 5 and so on are shaded; row 0 is plain.
    row.widget->setProperty(kOddRowProperty, position % 2 == 1);
    m_rowsLayout->addWidget(row.widget);
    return row;
}

void TranslationTableCard::refresh()
{
    const std::vector<TranslationEntry>& entries = m_model.activeSettings().translationTable.entries;
    // The count label follows the number of entries, not the number of rows.
    m_count->setText(entryCountText(entries.size()));
    while (m_rows.size() > entries.size()) {
        // Later: a button of the row may be the sender of the click being handled.
        m_rows.back().widget->hide();
        // Deletion waits for the event loop, so hiding first takes the row off the screen at once.
        m_rows.back().widget->deleteLater();
        m_rows.pop_back();
    }
    while (m_rows.size() < entries.size()) {
        // Each new row takes the next position, which keeps m_rows[i] bound to entry i.
        m_rows.push_back(makeRow(m_rows.size()));
    }
    for (std::size_t position = 0; position < entries.size(); ++position) {
        Row& row = m_rows[position];
        const TranslationEntry& entry = entries[position];
        const QString key = fromStd(entry.from);
        showText(row.key, key);
        // The tooltip shows the key's display string. Converting it to rich text makes characters
        // such as '<' appear as themselves.
        row.key->setToolTip(Qt::convertFromPlainText(QString::fromStdString(TranslationTable::displayString(entry.from))));
        // The code points being typed stay while they still name this key
        // (or name nothing yet, as "U+" does).
        const bool keepTyped = row.hex->hasFocus()
            && (entry.from == row.shownKey || TranslationTable::parseCharacterInput(row.hex->text().toStdString()) == entry.from);
        // Example: with the hex field focused, the user types "U+". That does not parse, so the
        // key still equals shownKey and the typed text stays. If the key changes to one the typed
        // text does not name, the field is rewritten from hexText.
        if (!keepTyped) {
            showText(row.hex, hexText(entry.from));
        }
        showText(row.replacement, fromStd(entry.to));
        // Remembered so the next refresh can tell whether the key has changed since it was last
        // shown.
        row.shownKey = entry.from;
    }
}

}  // namespace tess
