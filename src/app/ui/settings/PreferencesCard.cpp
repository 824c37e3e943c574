/*
 * A settings card that both shows and edits the model's active TransformationSettings. Every
 * control's user action sends one change through m_model.updateActiveSettings. The model's
 * activeSettingsChanged calls refresh, which writes every control back from the settings with its
 * signals blocked, so refreshing doesn't write again. Check boxes listen to clicked and encoding
 * entries to triggered, neither of which setChecked sends. The constructor builds all rows before
 * connecting and calling refresh, so the controls start from the current settings.
 */
#include "ui/settings/PreferencesCard.h"

#include "model/MonitorViewModel.h"
#include "ui/settings/CharacterSetField.h"
#include "ui/settings/ControlNames.h"
#include "ui/settings/HelpContent.h"
#include "ui/settings/HelpToggleButton.h"
#include "ui/settings/OrderedCharacterField.h"
#include "ui/settings/SectionHeader.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace tess {

namespace {

// One check box of the toggle rows: its title, an optional tool tip, the bool member of
// TransformationSettings it reads and writes, and its object name.
struct ToggleSpec {
    const char* title;
    const char* toolTip;  // null: none
    bool TransformationSettings::*setting;
    const char* objectName;
};

// Order matters here. toggleSetting indexes this table by Toggle, and refresh pairs it with
// m_toggles by index. addToggleRows puts entries whose index is below smartPathShortening under
// "Auto cleanup" and the rest under "Path tools".
const std::array<ToggleSpec, PreferencesCard::kToggleCount> kToggles {{
    {"Strip control characters", "Strip non-printable control characters (U+0000\u2013U+001F, U+007F, U+0080\u2013U+009F).",
        &TransformationSettings::stripControlCharacters, "stripControlCheckBox"},
    {"Normalize Unicode whitespace",
        "Convert Unicode space variants (NBSP, narrow no-break space, en/em space, etc.) to a regular ASCII space. Disable to preserve "
        "characters like U+202F used in Apple screenshot timestamps.",
        &TransformationSettings::normalizeDeceptiveWhitespace, "normalizeWhitespaceCheckBox"},
    {"Strip invisible characters", "Strip zero-width and invisible characters (ZWSP, ZWJ, BOM, soft hyphen, directional marks, etc.).",
        &TransformationSettings::stripZeroWidthCharacters, "stripInvisibleCheckBox"},
    {"Smart path shortening", nullptr, &TransformationSettings::smartPathShortening, "smartPathShorteningCheckBox"},
    {"Clean up empty directories after flatten", nullptr, &TransformationSettings::cleanupEmptyDirsAfterRename, "cleanupEmptyDirsCheckBox"},
}};

// Opacity of the separators field while cleaning repeated separators is off.
constexpr qreal kDimmedOpacity = 0.5;

// The encoding's raw value, read as UTF-8, serves as both its menu entry and the button's text.
QString encodingName(TargetEncoding encoding)
{
    const std::string_view raw = encoding.rawValue();
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

}  // namespace

PreferencesCard::PreferencesCard(MonitorViewModel& model, QWidget* parent)
    : Card(parent)
    , m_model(model)
    , m_helpButton(new HelpToggleButton(HelpContent::preferences(), this))
    , m_encodingMenu(new QMenu(this))
    , m_encodingButton(settingsCard::menuButton(m_encodingMenu, QStringLiteral("encodingButton"), this))
    , m_stripLeading(new CharacterSetField(this))
    , m_stripTrailing(new CharacterSetField(this))
    , m_separatorsBox(new QCheckBox(this))
    , m_separators(new OrderedCharacterField(QString(), this))
{
    setObjectName(QStringLiteral("preferencesCard"));
    auto* header = new SectionHeader(symbol::icon("gearshape"), QStringLiteral("Preferences"), this);
    header->setTrailingWidget(m_helpButton);
    contentLayout()->addWidget(header);

    addRow(QStringLiteral("Text encoding"), singleControl(makeEncodingMenu(), false));
    contentLayout()->addWidget(settingsCard::divider(this));
    addStripRows();
    addSeparatorsRow();
    contentLayout()->addWidget(settingsCard::divider(this));
    addToggleRows();

    // Connected only after every row exists, since refresh touches every control.
    connect(&m_model, &MonitorViewModel::activeSettingsChanged, this, &PreferencesCard::refresh);
    refresh();
}

// Each row is a title label followed by its controls, which take all remaining width.
void PreferencesCard::addRow(const QString& title, QLayout* controls)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new SettingsRowLabel(title, this));
    row->addLayout(controls, 1);
    contentLayout()->addLayout(row);
}

// With stretch, the widget fills the row. Without it, a trailing stretch keeps the widget at its
// natural width on the left.
QLayout* PreferencesCard::singleControl(QWidget* widget, bool stretch)
{
    auto* layout = new QHBoxLayout;
    layout->setSpacing(8);
    layout->addWidget(widget, stretch ? 1 : 0);
    if (!stretch) {
        layout->addStretch(1);
    }
    return layout;
}

QWidget* PreferencesCard::makeEncodingMenu()
{
    m_encodingButton->setIcon(symbol::icon("textformat"));
    // The group makes the checkable actions exclusive: one checked encoding at a time.
    auto* group = new QActionGroup(m_encodingMenu);
    for (const TargetEncoding encoding : TargetEncoding::allCases()) {
        QAction* action = m_encodingMenu->addAction(encodingName(encoding));
        action->setCheckable(true);
        group->addAction(action);
        // The encoding is captured by value, so each action writes its own encoding.
        connect(action, &QAction::triggered, this, [this, encoding] {
            m_model.updateActiveSettings([encoding](TransformationSettings& settings) { settings.targetEncoding = encoding; });
        });
        // encodingAction finds actions by the encoding's numeric value, which matches their place
        // here only while allCases lists encodings in that order. A value beyond the list makes
        // at() throw std::out_of_range.
        m_encodingActions.push_back(action);
    }
    return m_encodingButton;
}

void PreferencesCard::addStripRows()
{
    m_stripLeading->setObjectName(QStringLiteral("stripLeadingField"));
    m_stripLeading->setFieldTitle(QStringLiteral("Strip leading"));
    // Each strip field hands over its whole new set, which replaces the matching set in the active
    // settings.
    connect(m_stripLeading, &CharacterSetField::valueChanged, this, [this](const CanonicalStringSet& value) {
        m_model.updateActiveSettings([&value](TransformationSettings& settings) { settings.stripLeadingCharacters = value; });
    });
    addRow(QStringLiteral("Strip leading"), singleControl(m_stripLeading, true));
    m_stripTrailing->setObjectName(QStringLiteral("stripTrailingField"));
    m_stripTrailing->setFieldTitle(QStringLiteral("Strip trailing"));
    connect(m_stripTrailing, &CharacterSetField::valueChanged, this, [this](const CanonicalStringSet& value) {
        m_model.updateActiveSettings([&value](TransformationSettings& settings) { settings.stripTrailingCharacters = value; });
    });
    addRow(QStringLiteral("Strip trailing"), singleControl(m_stripTrailing, true));
}

void PreferencesCard::addSeparatorsRow()
{
    m_separatorsBox->setObjectName(QStringLiteral("separatorsCheckBox"));
    m_separators->setObjectName(QStringLiteral("separatorsField"));
    // The box has no words of its own: the row's title names it.
    m_separatorsBox->setAccessibleName(QStringLiteral("Clean repeated separators"));
    m_separators->setFieldTitle(QStringLiteral("Clean repeated separators"));
    // The effect lets refresh dim the field; refresh casts graphicsEffect() back to this type.
    m_separators->setGraphicsEffect(new QGraphicsOpacityEffect(m_separators));
    // clicked, unlike toggled, is not sent by setChecked, so refresh's update doesn't come back
    // here.
    connect(m_separatorsBox, &QCheckBox::clicked, this, [this](bool on) {
        m_model.updateActiveSettings([on](TransformationSettings& settings) { settings.cleanRepeatedSeparators = on; });
    });
    connect(m_separators, &OrderedCharacterField::valueChanged, this, [this](const std::vector<std::string>& value) {
        m_model.updateActiveSettings([&value](TransformationSettings& settings) { settings.repeatedSeparatorCharacters = value; });
    });
    auto* separators = new QHBoxLayout;
    separators->setSpacing(8);
    // Top-aligned, so the box sits beside the first line of chips when they wrap.
    separators->addWidget(m_separatorsBox, 0, Qt::AlignTop);
    separators->addWidget(m_separators, 1);
    addRow(QStringLiteral("Clean repeated separators"), separators);
}

void PreferencesCard::addToggleRows()
{
    const QFont caption = theme::captionFont(QApplication::font());
    // Each column is created on its first toggle and then filled by the toggles that follow.
    QVBoxLayout* autoCleanup = nullptr;
    QVBoxLayout* pathTools = nullptr;
    for (int i = 0; i < kToggleCount; ++i) {
        const ToggleSpec& toggle = kToggles[static_cast<std::size_t>(i)];
        auto* box = new QCheckBox(QString::fromUtf8(toggle.title), this);
        box->setObjectName(QString::fromLatin1(toggle.objectName));
        box->setFont(caption);
        if (toggle.toolTip != nullptr) {
            box->setToolTip(QString::fromUtf8(toggle.toolTip));
        }
        const auto setting = toggle.setting;
        connect(box, &QCheckBox::clicked, this, [this, setting](bool on) {
            // settings.*setting writes the bool member this toggle stands for.
            m_model.updateActiveSettings([setting, on](TransformationSettings& settings) { settings.*setting = on; });
        });
        m_toggles.push_back(box);
        // The reference picks which column pointer to fill: toggles below smartPathShortening land
        // in autoCleanup, and the rest land in pathTools.
        QVBoxLayout*& column = i < smartPathShortening ? autoCleanup : pathTools;
        if (column == nullptr) {
            column = new QVBoxLayout;
            column->setSpacing(4);
        }
        column->addWidget(box);
    }
    addRow(QStringLiteral("Auto cleanup"), autoCleanup);
    contentLayout()->addWidget(settingsCard::divider(this));
    addRow(QStringLiteral("Path tools"), pathTools);
}

QAction* PreferencesCard::encodingAction(TargetEncoding encoding) const
{
    return m_encodingActions.at(static_cast<std::size_t>(encoding));
}

// The member pointer for a toggle, read from the same table the check boxes were built from.
bool TransformationSettings::*PreferencesCard::toggleSetting(Toggle which)
{
    return kToggles[static_cast<std::size_t>(which)].setting;
}

void PreferencesCard::refresh()
{
    const TransformationSettings& settings = m_model.activeSettings();
    m_encodingButton->setText(encodingName(settings.targetEncoding));
    m_encodingButton->setAccessibleName(ControlNames::menuButton(QStringLiteral("Text encoding"), encodingName(settings.targetEncoding)));
    for (const TargetEncoding encoding : TargetEncoding::allCases()) {
        QAction* action = encodingAction(encoding);
        // Blocking each action keeps its toggled signal quiet while it is checked from the
        // settings.
        const QSignalBlocker blocker(action);
        action->setChecked(encoding == settings.targetEncoding);
    }
    {
        const QSignalBlocker leading(m_stripLeading);
        m_stripLeading->setValue(settings.stripLeadingCharacters);
        const QSignalBlocker trailing(m_stripTrailing);
        m_stripTrailing->setValue(settings.stripTrailingCharacters);
        const QSignalBlocker box(m_separatorsBox);
        m_separatorsBox->setChecked(settings.cleanRepeatedSeparators);
        const QSignalBlocker separators(m_separators);
        m_separators->setValue(settings.repeatedSeparatorCharacters);
    }
    // While the option is off, the list stays visible but is disabled and drawn at half opacity.
    m_separators->setEnabled(settings.cleanRepeatedSeparators);
    static_cast<QGraphicsOpacityEffect*>(m_separators->graphicsEffect())->setOpacity(settings.cleanRepeatedSeparators ? 1.0 : kDimmedOpacity);
    for (int i = 0; i < kToggleCount; ++i) {
        QCheckBox* box = m_toggles[static_cast<std::size_t>(i)];
        const QSignalBlocker blocker(box);
        // Each box reads its setting through the member pointer that toggleSetting returns.
        box->setChecked(settings.*toggleSetting(static_cast<Toggle>(i)));
    }
}

}  // namespace tess
