/*
 * Builds the destination card: a Client OS menu of checkable systems, a filesystem menu holding
 * None, a test entry and mutually exclusive presets, a case-sensitivity checkbox, and the limits
 * section below them. Each user choice reaches the model through updateActiveSettings and is
 * followed by a separate applyPresetAndOSCapabilities update. The model's settings, destination
 * and probing signals all lead to refresh, which rewrites every check mark, title and accessible
 * name from the model. An event filter on the Client OS menu keeps it open, so several systems can
 * be toggled in one visit.
 */
#include "ui/settings/DestinationCapabilitiesCard.h"

#include "model/CaseChoice.h"
#include "model/MonitorViewModel.h"
#include "ui/settings/ControlNames.h"
#include "ui/settings/DestinationTexts.h"
#include "ui/settings/HelpContent.h"
#include "ui/settings/HelpToggleButton.h"
#include "ui/settings/LimitsSection.h"
#include "ui/settings/SectionHeader.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/settings/SettingsRowLabel.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tess {

namespace {

const char* const kCaseSensitiveTip = "Selects the case-sensitivity variant of this filesystem. Loaded into the analyzer's \"Allow case "
                                      "conflicts\" setting in Limits, where it can be overridden.";

// Text shown on a menu entry: every "&" doubled.
QString menuText(std::string_view text)
{
    // QMenu reads a single "&" as a mnemonic marker, so a name such as "A&B" becomes "A&&B" and
    // the ampersand stays visible.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// The help popover, both menus, the checkbox and the limits section are all parented to the card,
// so Qt deletes them along with it.
DestinationCapabilitiesCard::DestinationCapabilitiesCard(MonitorViewModel& model, QWidget* parent, SystemSound* sound)
    : Card(parent)
    , m_model(model)
    , m_helpButton(new HelpToggleButton(HelpContent::destination(), this))
    , m_clientOSMenu(new QMenu(this))
    , m_filesystemMenu(new QMenu(this))
    , m_caseSensitive(new QCheckBox(QStringLiteral("Case-sensitive"), this))
    , m_limits(new LimitsSection(model, this, sound))
{
    setObjectName(QStringLiteral("destinationCapabilitiesCard"));
    m_clientOSButton = settingsCard::menuButton(m_clientOSMenu, QStringLiteral("clientOSButton"), this);
    m_clientOSButton->setIcon(symbol::icon("desktopcomputer"));
    m_filesystemButton = settingsCard::menuButton(m_filesystemMenu, QStringLiteral("filesystemButton"), this);

    auto* header = new SectionHeader(symbol::icon("externaldrive"), QStringLiteral("Destination Capabilities"), this);
    header->setTrailingWidget(m_helpButton);
    contentLayout()->addWidget(header);

    // The actions are appended in allCases order, while clientOSAction finds them by the preset's
    // integer value, so the two orders have to agree.
    for (const OSPreset system : OSPreset::allCases()) {
        QAction* action = m_clientOSMenu->addAction(menuText(system.rawValue()));
        action->setCheckable(true);
        // triggered passes the action's new check state, which becomes an insert into or an erase
        // from the selected systems.
        connect(action, &QAction::triggered, this, [this, system](bool on) { toggleClientOS(system, on); });
        m_clientOSActions.append(action);
    }
    // Lets eventFilter catch clicks and keys before QMenu handles them and closes.
    m_clientOSMenu->installEventFilter(this);
    auto* clientRow = new QHBoxLayout;
    clientRow->setSpacing(12);
    clientRow->addWidget(new SettingsRowLabel(QStringLiteral("Client OS"), this));
    clientRow->addWidget(m_clientOSButton);
    clientRow->addStretch(1);
    contentLayout()->addLayout(clientRow);

    // The current choice is marked, as in the other menus of the panel.
    auto* choices = new QActionGroup(m_filesystemMenu);
    // With ExclusiveOptional at most one entry is checked and none is also allowed. Triggering the
    // checked entry again therefore unchecks it, which is why both handlers call refresh
    // afterwards.
    choices->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m_noneAction = m_filesystemMenu->addAction(QStringLiteral("None"));
    m_noneAction->setCheckable(true);
    choices->addAction(m_noneAction);
    connect(m_noneAction, &QAction::triggered, this, &DestinationCapabilitiesCard::clearFilesystem);
    m_filesystemMenu->addSeparator();
    // Connected directly to the model; refresh disables it while a probe runs, so a second probe
    // cannot be started from the menu.
    m_testAction = m_filesystemMenu->addAction(QStringLiteral("Test destination\u2026"));
    connect(m_testAction, &QAction::triggered, &m_model, &MonitorViewModel::selectDestinationToTest);
    m_filesystemMenu->addSeparator();
    for (const FilesystemPreset preset : FilesystemPreset::allCases()) {
        QAction* action = m_filesystemMenu->addAction(menuText(preset.rawValue()));
        action->setCheckable(true);
        choices->addAction(action);
        connect(action, &QAction::triggered, this, [this, preset] { selectFilesystem(preset); });
        m_filesystemActions.append(action);
    }
    m_caseSensitive->setObjectName(QStringLiteral("caseSensitiveCheckBox"));
    m_caseSensitive->setFont(theme::captionFont(QApplication::font()));
    m_caseSensitive->setToolTip(QString::fromUtf8(kCaseSensitiveTip));
    // clicked fires only on user action, carrying the new state, so the setChecked calls in
    // refresh never reach chooseCaseVariant.
    connect(m_caseSensitive, &QCheckBox::clicked, this, &DestinationCapabilitiesCard::chooseCaseVariant);
    auto* filesystemRow = new QHBoxLayout;
    filesystemRow->setSpacing(12);
    filesystemRow->addWidget(new SettingsRowLabel(QStringLiteral("Filesystem"), this));
    filesystemRow->addWidget(m_filesystemButton);
    filesystemRow->addWidget(m_caseSensitive);
    filesystemRow->addStretch(1);
    contentLayout()->addLayout(filesystemRow);

    contentLayout()->addWidget(settingsCard::divider(this));
    contentLayout()->addWidget(m_limits);

    // Any of these three changes can alter the menu titles, the marks or the checkbox, so each one
    // triggers a full refresh.
    connect(&m_model, &MonitorViewModel::activeSettingsChanged, this, &DestinationCapabilitiesCard::refresh);
    connect(&m_model, &MonitorViewModel::destinationConfigChanged, this, &DestinationCapabilitiesCard::refresh);
    connect(&m_model, &MonitorViewModel::isDetectingFilesystemChanged, this, &DestinationCapabilitiesCard::refresh);
    // Makes the controls match the model before any signal has arrived.
    refresh();
}

QAction* DestinationCapabilitiesCard::clientOSAction(OSPreset system) const
{
    // QList::value returns nullptr for an index outside the list rather than failing.
    return m_clientOSActions.value(static_cast<int>(system));
}

QAction* DestinationCapabilitiesCard::filesystemAction(FilesystemPreset preset) const
{
    return m_filesystemActions.value(static_cast<int>(preset));
}

// Mouse releases and Return, Enter or Space on the Client OS menu are intercepted before QMenu
// acts on them. A release counts only when it lands on the active action, so a press dragged off
// its item falls through to normal menu handling. Disabled actions and all other events go to
// Card's filter.
bool DestinationCapabilitiesCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_clientOSMenu) {
        QAction* action = m_clientOSMenu->activeAction();
        const bool release = event->type() == QEvent::MouseButtonRelease
            && action == m_clientOSMenu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        const bool key = event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
        if ((release || key) && action != nullptr && action->isEnabled()) {
            action->trigger();  // toggles and announces, without closing the menu
            return true;
        }
    }
    return Card::eventFilter(watched, event);
}

// The change to the selection and the recompute of capabilities are sent as two separate updates,
// in that order.
void DestinationCapabilitiesCard::toggleClientOS(OSPreset system, bool on)
{
    m_model.updateActiveSettings([system, on](TransformationSettings& settings) {
        if (on) {
            settings.selectedOperatingSystems.insert(system);
        } else {
            settings.selectedOperatingSystems.erase(system);
        }
    });
    m_model.updateActiveSettings([](TransformationSettings& settings) { settings.applyPresetAndOSCapabilities(); });
}

// Only the settings change; the destination config is left as it is, unlike in selectFilesystem.
void DestinationCapabilitiesCard::clearFilesystem()
{
    m_model.updateActiveSettings([](TransformationSettings& settings) { settings.selectedFilesystem.reset(); });
    m_model.updateActiveSettings([](TransformationSettings& settings) { settings.applyPresetAndOSCapabilities(); });
    refresh();  // choosing the marked entry again unmarked it
}

// Each choice resets case sensitivity to the preset's default, so a variant picked for another
// preset does not carry over. The same value goes into the destination config, keeping it in
// agreement with the settings.
void DestinationCapabilitiesCard::selectFilesystem(FilesystemPreset preset)
{
    const bool caseSensitive = preset.defaultCaseSensitive();
    m_model.updateActiveSettings([preset](TransformationSettings& settings) { settings.selectedFilesystem = preset; });
    m_model.updateActiveSettings([caseSensitive](TransformationSettings& settings) { settings.selectedCaseSensitive = caseSensitive; });
    m_model.updateActiveSettings([](TransformationSettings& settings) { settings.applyPresetAndOSCapabilities(); });
    m_model.setDestinationConfig(DestinationConfig::presetFilesystem(preset, caseSensitive));
    refresh();  // choosing the marked entry again unmarked it
}

// Only the settings change here: the checkbox already shows the new state, and the destination
// config is not touched.
void DestinationCapabilitiesCard::chooseCaseVariant(bool caseSensitive)
{
    m_model.updateActiveSettings([caseSensitive](TransformationSettings& settings) { settings.selectedCaseSensitive = caseSensitive; });
    m_model.updateActiveSettings([](TransformationSettings& settings) { settings.applyPresetAndOSCapabilities(); });
}

// Derives every visible state from the model on each call, so it can run after any change and in
// any order without tracking what changed.
void DestinationCapabilitiesCard::refresh()
{
    const TransformationSettings& settings = m_model.activeSettings();
    for (const OSPreset system : OSPreset::allCases()) {
        QAction* action = clientOSAction(system);
        // Blocked so that setting the check mark emits nothing back into toggleClientOS.
        const QSignalBlocker blocker(action);
        action->setChecked(settings.selectedOperatingSystems.contains(system));
    }
    const QString clientOS = clientOSMenuText(settings.selectedOperatingSystems);
    // The button text doubles "&" so it is not read as a mnemonic, while the accessible name below
    // keeps the plain text.
    m_clientOSButton->setText(QString(clientOS).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_clientOSButton->setAccessibleName(ControlNames::menuButton(QStringLiteral("Client OS"), clientOS));

    const std::optional<DestinationConfig>& destination = m_model.destinationConfig();
    // Picks the first that applies: "Probing…", the probed folder, the selected preset, or "None".
    const QString filesystem = filesystemMenuTitle(m_model.isDetectingFilesystem(), destination, settings.selectedFilesystem);
    m_filesystemButton->setText(QString(filesystem).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_filesystemButton->setAccessibleName(ControlNames::menuButton(QStringLiteral("Filesystem"), filesystem));
    m_filesystemButton->setIcon(symbol::icon(filesystemMenuSymbolName(destination).toStdString()));
    m_testAction->setEnabled(!m_model.isDetectingFilesystem());
    // For a folder destination the mark is empty, so neither None nor any preset stays checked.
    const FilesystemMenuMark mark = filesystemMenuMark(destination, settings.selectedFilesystem);
    m_noneAction->setChecked(mark.noneEntry);
    for (const FilesystemPreset preset : FilesystemPreset::allCases()) {
        // mark.preset is an optional, so when it is empty no preset compares equal and every
        // preset is unchecked.
        filesystemAction(preset)->setChecked(mark.preset == preset);
    }

    const QSignalBlocker blocker(m_caseSensitive);
    // Hidden for filesystems without a case choice, but the checked state is still set, so it is
    // correct when the box shows again.
    m_caseSensitive->setVisible(offersCaseChoice(settings.selectedFilesystem));
    m_caseSensitive->setChecked(settings.selectedCaseSensitive);
}

}  // namespace tess
