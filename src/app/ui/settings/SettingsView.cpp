/*
 * Builds the window-modal settings dialog and keeps each of its controls in step with three
 * sources: its own PreferencesManager, the shared UpdateManager's updater and the shared
 * HelperStatusManager. User edits go from a control's signal straight to a setter on one of those
 * objects. Changes come back through their signals to the apply* methods, which set the controls
 * under a QSignalBlocker so the echo is not written back. The constructor builds all four cards
 * and the footer first, then connects the signals and runs every apply* once, because the apply
 * methods dereference the widget members the builders create. Showing the sheet refreshes the
 * updater flags, the database figures and the helper's status, and palette changes recolour
 * everything drawn from palette-derived colours.
 */
#include "ui/settings/SettingsView.h"

#include "model/HelperStatusManager.h"
#include "model/UpdateManager.h"
#include "platform/Updater.h"
#include "ui/settings/ControlNames.h"
#include "ui/settings/HeaderView.h"
#include "ui/settings/HelpContent.h"
#include "ui/settings/HelpPopover.h"
#include "ui/settings/PreferencesHelp.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/settings/SettingsSheetState.h"
#include "ui/widgets/ActionTitle.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/ColorResource.h"
#include "ui/widgets/FocusRingStyle.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace tess {

namespace {

using settingsCard::divider;
using settingsCard::plainLabel;
using settingsCard::subheadlineFont;

// The width is fixed (setFixedWidth) while the height starts at kHeight and may shrink to
// kMinimumHeight.
constexpr int kWidth = 520;
constexpr int kHeight = 640;
// Down to this high on a screen too small for the whole sheet: the cards
// scroll, the footer with "Done" stays.
constexpr int kMinimumHeight = 320;
// Used both as the column's margins on all four sides and as the footer's left and right margins.
constexpr int kInset = 16;
constexpr int kCardSpacing = 16;
constexpr int kRowSpacing = 12;
// The fixed height of the bordered frame, editor and focus-ring margins together, so the editor
// itself gets a little less than 60.
constexpr int kEditorHeight = 60;
// The diameter of the helper status circle; the widget is fixed at this size and the ellipse fills
// its rect.
constexpr int kStatusDotSize = 8;
constexpr int kActionBoxInset = 8;
constexpr qreal kActionBoxRadius = 6.0;
// Side of the square pixmap requested for each database-figure symbol.
constexpr int kSymbolSize = 12;

// The status colours, each with a light and a dark value.
QColor systemGreen(const QPalette& palette)
{
    // Picks a lighter green on dark palettes and a darker one on light palettes, decided from the
    // palette passed in at paint time.
    return theme::isDark(palette) ? QColor(0x30D158) : QColor(0x28A745);
}

// A widget drawn by a function, which reads its colours from the palette
// each time it paints: the status circle, the action box, the editor's
// border and the footer's fill.
class PaintedWidget : public QWidget {
public:
    using Painter = std::function<void(QPainter&, const QWidget&)>;

    // The painter function is moved in and kept for the widget's life; it is called on every
    // repaint.
    PaintedWidget(QWidget* parent, Painter paint)
        : QWidget(parent)
        , m_paint(std::move(paint))
    {
    }

protected:
    // The event itself is unused: the whole widget is repainted by the stored function.
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        // Antialiasing is on by default; a painter function may turn it off, as the editor border
        // does for its 1-pixel rectangle.
        painter.setRenderHint(QPainter::Antialiasing);
        // The function receives the widget, so it can read the widget's current palette and rect
        // at paint time rather than values captured when it was built.
        m_paint(painter, *this);
    }

private:
    Painter m_paint;
};

// Dynamic property under which each symbol label keeps its symbol name, so applySymbol can redraw
// it later in a new colour without being told the name again.
constexpr const char* kSymbolProperty = "symbolName";

// Draws a symbol label (again) in `color`.
void applySymbol(QLabel& icon, const QColor& color)
{
    // Reads the name back as bytes; the string_view is built from data and an explicit size, so it
    // does not depend on a terminating zero.
    const QByteArray name = icon.property(kSymbolProperty).toByteArray();
    // Passing devicePixelRatioF lets the pixmap be rendered at the screen's pixel density, so the
    // 12-point symbol stays sharp on high-DPI screens.
    icon.setPixmap(symbol::pixmap(std::string_view(name.constData(), static_cast<std::size_t>(name.size())),
        QSize(kSymbolSize, kSymbolSize), color, icon.devicePixelRatioF()));
}

// A caption with a symbol before it: the database figures.
QWidget* symbolLabel(QWidget* parent, const char* symbolName, QLabel*& text)
{
    // Returns the container widget and hands back the text label through the `text` reference,
    // which the caller stores in a member.
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(widget);
    // applyColors finds every symbol icon by this object name to recolour it on palette changes.
    icon->setObjectName(QStringLiteral("symbolLabel"));
    icon->setProperty(kSymbolProperty, QByteArray(symbolName));
    // First colouring, from the icon's own palette; later colourings come from the sheet's palette
    // in applyColors.
    applySymbol(*icon, icon->palette().color(QPalette::PlaceholderText));
    // Text starts empty; applyDatabaseStats fills it in.
    text = plainLabel(widget, QString());
    text->setFont(theme::captionFont(widget->font()));
    text->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(icon);
    layout->addWidget(text);
    return widget;
}

}  // namespace

// The PreferencesManager is parented to the dialog, so it is deleted with it; the helper and
// update managers are only referenced.
SettingsView::SettingsView(PreferencesManager::Dependencies preferences, HelperStatusManager& helperStatus,
    UpdateManager& updates, QWidget* parent)
    : QDialog(parent)
    , m_preferences(new PreferencesManager(std::move(preferences), this))
    , m_helper(helperStatus)
    , m_updates(updates)
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(QStringLiteral("Settings"));
    // Window-modal blocks input only to the parent window, not the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    setMinimumHeight(kMinimumHeight);
    resize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The member is assigned before the cards are built, though only the constructor uses it here.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("settingsScrollArea"));
    // Tab goes from control to control, the area following the focus; the
    // area itself would take the keyboard with no mark to show for it.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the column follow the viewport's width, so cards fill the fixed
    // 520-point sheet minus the scroll bar.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is always shown so the column's width does not jump when the content starts
    // or stops overflowing.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* column = new QWidget(m_scrollArea);
    column->setObjectName(QStringLiteral("settingsColumn"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(kInset, kInset, kInset, kInset);
    columnLayout->setSpacing(kCardSpacing);
    m_scrollArea->setWidget(column);
    // The cards are built unparented, then reparented here into the column in this order; each
    // card also gets the same row spacing.
    for (Card* card : {buildGeneralCard(), buildUpdatesCard(), buildExclusionsCard(), buildAdvancedCard()}) {
        card->setParent(column);
        card->contentLayout()->setSpacing(kRowSpacing);
        columnLayout->addWidget(card);
    }
    // The stretch keeps the cards packed at the top when the sheet is taller than its content.
    columnLayout->addStretch(1);

    // Stretch factor 1 gives all spare or missing height to the scroll area, so the divider and
    // footer keep their size as the sheet shrinks toward 320.
    layout->addWidget(m_scrollArea, 1);
    layout->addWidget(divider(this));
    layout->addWidget(buildFooter());

    // Each preference signal runs only the apply method for its own control, so one change never
    // resets the others.
    connect(m_preferences, &PreferencesManager::appearanceModeChanged, this, &SettingsView::applyAppearance);
    connect(m_preferences, &PreferencesManager::startAtLoginChanged, this, &SettingsView::applyStartAtLogin);
    connect(m_preferences, &PreferencesManager::debugLoggingChanged, this, &SettingsView::applyDebugLogging);
    connect(m_preferences, &PreferencesManager::usePrivilegedHelperChanged, this, &SettingsView::applyUsePrivilegedHelper);
    connect(m_preferences, &PreferencesManager::excludePatternsTextChanged, this, &SettingsView::applyExcludePatterns);
    connect(m_preferences, &PreferencesManager::databaseStatsChanged, this, &SettingsView::applyDatabaseStats);
    // Status, readiness and access all feed the same DaemonBlock computation, so any one of them
    // rebuilds the whole block.
    connect(&m_helper, &HelperStatusManager::statusChanged, this, &SettingsView::applyDaemonBlock);
    connect(&m_helper, &HelperStatusManager::isHelperReadyChanged, this, &SettingsView::applyDaemonBlock);
    connect(&m_helper, &HelperStatusManager::accessChanged, this, &SettingsView::applyDaemonBlock);
    connect(&m_updates, &UpdateManager::canCheckForUpdatesChanged, this, &SettingsView::applyUpdater);
    // The cast yields null in a non-GUI application, in which case no activation refresh is
    // connected.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Activations while the sheet is hidden are ignored, so a closed sheet causes no
            // helper queries.
            if (state == Qt::ApplicationActive && isVisible()) {
                refreshHelperStatus();
            }
        });
    }

    // Fills every control from the current values once; applyUsePrivilegedHelper also runs
    // applyDaemonBlock, so the helper block needs no separate call here.
    applyAppearance();
    applyStartAtLogin();
    applyDebugLogging();
    applyExcludePatterns();
    applyUsePrivilegedHelper();
    applyDatabaseStats();
    applyUpdater();
    // applyColors comes last because it recolours widgets from every card, including the segments
    // and the reset button.
    applyColors();
}

Card* SettingsView::buildGeneralCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("generalCard"));
    QVBoxLayout* rows = card->contentLayout();
    rows->addWidget(new HeaderView(QStringLiteral("General"), card));

    auto* segments = new QWidget(card);
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    // The group is exclusive, so exactly one segment stays checked once applyAppearance has
    // checked one.
    m_appearanceGroup = new QButtonGroup(segments);
    m_appearanceGroup->setExclusive(true);
    struct Segment {
        AppSettings::AppearanceMode mode;
        const char* title;
        const char* name;
    };
    static constexpr Segment kSegments[] = {
        {AppSettings::AppearanceMode::automatic, "Auto", "appearanceAutoButton"},
        {AppSettings::AppearanceMode::light, "Light", "appearanceLightButton"},
        {AppSettings::AppearanceMode::dark, "Dark", "appearanceDarkButton"},
    };
    for (const Segment& segment : kSegments) {
        auto* button = new QToolButton(segments);
        button->setObjectName(QLatin1String(segment.name));
        button->setText(QLatin1String(segment.title));
        button->setCheckable(true);
        button->setMinimumWidth(56);
        // Each button's id is the mode's integer value; applyAppearance relies on this to look the
        // button up by mode, so the mode values and these ids must stay the same set.
        m_appearanceGroup->addButton(button, static_cast<int>(segment.mode));
        segmentsLayout->addWidget(button);
    }
    // idClicked fires on user clicks only, not on setChecked, so checking a button in
    // applyAppearance does not write the mode back.
    connect(m_appearanceGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_preferences->setAppearanceMode(static_cast<AppSettings::AppearanceMode::Value>(id));
    });
    rows->addWidget(settingRow(card, QStringLiteral("Appearance:"), segments));

    m_startAtLogin = settingSwitch(card, QStringLiteral("startAtLoginCheckBox"));
    // toggled also fires on programmatic changes, which is why applyStartAtLogin blocks the
    // switch's signals.
    connect(m_startAtLogin, &QCheckBox::toggled, m_preferences, &PreferencesManager::setStartAtLogin);
    rows->addWidget(settingRow(card, QStringLiteral("Start at Login:"), m_startAtLogin));

    m_debugLogging = settingSwitch(card, QStringLiteral("debugLoggingCheckBox"), QStringLiteral("Debug Logging"));
    connect(m_debugLogging, &QCheckBox::toggled, m_preferences, &PreferencesManager::setDebugLogging);
    rows->addWidget(settingRow(card, QStringLiteral("Debug Logging:"), m_debugLogging));
    return card;
}

Card* SettingsView::buildUpdatesCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("updatesCard"));
    QVBoxLayout* rows = card->contentLayout();
    rows->addWidget(new HeaderView(QStringLiteral("Updates"), card));

    // The updater keeps these settings; the switches only show them.
    m_autoCheck = settingSwitch(card, QStringLiteral("autoCheckCheckBox"));
    // After writing to the updater the switches are read back from it, so they show what the
    // updater actually holds; applyUpdater blocks their signals, so this does not loop.
    connect(m_autoCheck, &QCheckBox::toggled, this, [this](bool enabled) {
        m_updates.updater().setAutomaticallyChecksForUpdates(enabled);
        applyUpdater();
    });
    rows->addWidget(settingRow(card, QStringLiteral("Automatically check for updates"), m_autoCheck));

    m_autoDownload = settingSwitch(card, QStringLiteral("autoDownloadCheckBox"));
    connect(m_autoDownload, &QCheckBox::toggled, this, [this](bool enabled) {
        m_updates.updater().setAutomaticallyDownloadsUpdates(enabled);
        applyUpdater();
    });
    rows->addWidget(settingRow(card, QStringLiteral("Automatically download updates"), m_autoDownload));

    m_checkForUpdates = new QPushButton(QStringLiteral("Check for Updates Now"), card);
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdatesButton"));
    // With auto-default off, Enter keeps going to the footer's Done button, the dialog's default.
    m_checkForUpdates->setAutoDefault(false);
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] {
        // The flag may have fallen since the button was drawn.
        if (m_updates.canCheckForUpdates()) {
            m_updates.checkForUpdates();
        }
    });
    rows->addWidget(m_checkForUpdates, 0, Qt::AlignLeft);
    return card;
}

Card* SettingsView::buildExclusionsCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("exclusionsCard"));
    QVBoxLayout* rows = card->contentLayout();
    rows->addWidget(new HeaderView(QStringLiteral("Exclusions"), card));
    // The popover pointer is a member passed by reference, so the row's button can build the
    // popover lazily and find it again later.
    rows->addWidget(helpRow(card, QStringLiteral("Exclude Patterns"), QStringLiteral("excludePatternsHelpButton"),
        m_excludeHelp, &preferencesHelp::excludePatterns));
    rows->addWidget(caption(card, QStringLiteral("Filename patterns to skip during scanning (one per line).")));

    // The editor inside a 1-point border of the secondary colour at 20 %,
    // which wears the editor's focus mark while the keyboard is in it.
    auto* border = new PaintedWidget(card, [this](QPainter& painter, const QWidget& widget) {
        // Antialiasing is off so the 1-pixel rectangle lands on whole pixels; the -1 adjustment
        // keeps its right and bottom edges inside the widget.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // m_patterns is assigned after this lambda is made, but the lambda runs only at paint
        // time, after the constructor has finished.
        const QColor field = m_patterns->palette().color(QPalette::Base);
        painter.fillRect(widget.rect(), field);
        painter.setPen(theme::withOpacity(theme::secondaryLabel(widget.palette()), 0.2));
        painter.drawRect(widget.rect().adjusted(0, 0, -1, -1));
        // The focus frame is drawn by this surrounding widget, in the margin left for it, because
        // the frameless editor draws none of its own.
        if (m_patterns->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(m_patterns);
            focus.rect = widget.rect();
            focus.backgroundColor = field;
            widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &widget);
        }
    });
    auto* borderLayout = new QVBoxLayout(border);
    // Margins equal to the ring width leave room for the focus frame between the border and the
    // editor.
    borderLayout->setContentsMargins(FocusRingStyle::kRingWidth, FocusRingStyle::kRingWidth, FocusRingStyle::kRingWidth,
        FocusRingStyle::kRingWidth);
    m_patterns = new QPlainTextEdit(border);
    m_patterns->setObjectName(QStringLiteral("excludePatternsEdit"));
    m_patterns->setAccessibleName(QStringLiteral("Exclude Patterns"));
    m_patterns->setFrameShape(QFrame::NoFrame);
    // Tab leaves the editor, as it leaves every other control: a pattern
    // holds no tab, and the keyboard never stays caught in the sheet.
    m_patterns->setTabChangesFocus(true);
    // focusChanged comes from the application, so the border repaints when the editor gains or
    // loses focus; `border` as context ends the connection when the border is destroyed.
    connect(qApp, &QApplication::focusChanged, border, [this, border](const QWidget* before, const QWidget* now) {
        if (before == m_patterns || now == m_patterns) {
            border->update();
        }
    });
    m_patterns->setFont(theme::monospacedCaptionFont(font()));
    // No wrapping keeps one pattern per visible line, matching the caption's "one per line".
    m_patterns->setLineWrapMode(QPlainTextEdit::NoWrap);
    borderLayout->addWidget(m_patterns);
    // Fixed height with an expanding horizontal policy makes the editor span the card at a
    // constant 60 points.
    border->setFixedHeight(kEditorHeight);
    border->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each edit writes the whole text through; the resulting excludePatternsTextChanged reaches
    // applyExcludePatterns, whose equality check leaves the editor untouched.
    connect(m_patterns, &QPlainTextEdit::textChanged, this,
        [this] { m_preferences->setExcludePatternsText(m_patterns->toPlainText()); });
    rows->addWidget(border);

    rows->addWidget(divider(card));
    rows->addWidget(helpRow(card, QStringLiteral("Implicit Exclusions"), QStringLiteral("implicitExclusionsHelpButton"),
        m_implicitHelp, &preferencesHelp::implicitExclusions));
    rows->addWidget(caption(card,
        QStringLiteral("Hidden files and directories (names starting with \".\") are always excluded from scanning. "
                       "These cannot be disabled.")));
    return card;
}

Card* SettingsView::buildAdvancedCard()
{
    auto* card = new Card;
    card->setObjectName(QStringLiteral("advancedCard"));
    QVBoxLayout* rows = card->contentLayout();
    rows->addWidget(new HeaderView(QStringLiteral("Advanced"), card));
    // The daemon block comes before the database row inside the Advanced card.
    rows->addWidget(buildDaemonBlock(card));
    rows->addWidget(divider(card));
    rows->addWidget(buildDatabaseRow(card));
    rows->addWidget(caption(card,
        QStringLiteral("The database stores indexed file metadata for incremental scanning. Resetting will require a "
                       "full rescan.")));
    return card;
}

QWidget* SettingsView::buildDaemonBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("daemonBlock"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_usePrivilegedHelper = settingSwitch(block, QStringLiteral("usePrivilegedHelperCheckBox"));
    // Because applyUsePrivilegedHelper sets this switch under a signal blocker, only user toggles
    // reach the approval request.
    connect(m_usePrivilegedHelper, &QCheckBox::toggled, this, &SettingsView::onUsePrivilegedHelperToggled);
    layout->addWidget(settingRow(block, QStringLiteral("Use privileged helper for renames"), m_usePrivilegedHelper));
    layout->addWidget(caption(block,
        QStringLiteral("When a rename fails due to permissions, retry using the privileged helper daemon running as root.")));

    m_statusRow = new QWidget(block);
    m_statusRow->setObjectName(QStringLiteral("helperStatusRow"));
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    // The colour is chosen from isHelperReady at each repaint, which is why applyDaemonBlock calls
    // update on the dot.
    m_statusDot = new PaintedWidget(m_statusRow, [this](QPainter& painter, const QWidget& widget) {
        const QColor color = m_helper.isHelperReady() ? systemGreen(widget.palette()) : theme::warningOrange(widget.palette());
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(widget.rect()));
    });
    m_statusDot->setObjectName(QStringLiteral("helperStatusDot"));
    m_statusDot->setFixedSize(kStatusDotSize, kStatusDotSize);
    // Starts empty; applyDaemonBlock sets the status text and the button title.
    m_statusText = caption(m_statusRow, QString());
    m_statusText->setObjectName(QStringLiteral("helperStatusLabel"));
    m_daemonButton = new QPushButton(m_statusRow);
    m_daemonButton->setObjectName(QStringLiteral("daemonButton"));
    m_daemonButton->setAutoDefault(false);
    m_daemonButton->setFont(theme::captionFont(font()));
    connect(m_daemonButton, &QPushButton::clicked, this, &SettingsView::onDaemonButtonClicked);
    statusLayout->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    statusLayout->addWidget(m_statusText, 0, Qt::AlignVCenter);
    statusLayout->addStretch(1);
    statusLayout->addWidget(m_daemonButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_statusRow);

    // The fill is warning orange at 10 % opacity in a rounded rectangle, recomputed from the
    // palette at each paint.
    m_actionBox = new PaintedWidget(block, [](QPainter& painter, const QWidget& widget) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(widget.rect()), kActionBoxRadius, kActionBoxRadius);
        painter.fillPath(shape, theme::withOpacity(theme::warningOrange(widget.palette()), 0.1));
    });
    m_actionBox->setObjectName(QStringLiteral("helperActionBox"));
    auto* boxLayout = new QVBoxLayout(m_actionBox);
    boxLayout->setContentsMargins(kActionBoxInset, kActionBoxInset, kActionBoxInset, kActionBoxInset);
    boxLayout->setSpacing(4);
    m_actionTitle = plainLabel(m_actionBox, QStringLiteral("Action Required:"));
    QFont bold = theme::captionFont(font());
    bold.setBold(true);
    m_actionTitle->setFont(bold);
    boxLayout->addWidget(m_actionTitle);
    // Pointers to the three member pointers let one loop create and store each step label.
    for (QLabel** step : {&m_step1, &m_step2, &m_step3}) {
        *step = plainLabel(m_actionBox, QString());
        (*step)->setFont(theme::captionFont(font()));
        (*step)->setWordWrap(true);
        boxLayout->addWidget(*step);
    }
    // Only the first step label gets an object name.
    m_step1->setObjectName(QStringLiteral("helperStep1Label"));
    layout->addWidget(m_actionBox);
    return block;
}

QWidget* SettingsView::buildDatabaseRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* column = new QWidget(row);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(4);
    QLabel* title = plainLabel(column, QStringLiteral("File Index Database"));
    title->setFont(subheadlineFont(font()));
    columnLayout->addWidget(title);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(16);
    // symbolLabel sets m_countText and m_sizeText through its reference parameter; they get their
    // object names just below, once they exist.
    figures->addWidget(symbolLabel(column, "doc.on.doc", m_countText));
    figures->addWidget(symbolLabel(column, "internaldrive", m_sizeText));
    figures->addStretch(1);
    m_countText->setObjectName(QStringLiteral("databaseCountLabel"));
    m_sizeText->setObjectName(QStringLiteral("databaseSizeLabel"));
    columnLayout->addLayout(figures);

    // The icon's red is fixed when the button is made, while applyColors recolours the button's
    // text for each palette.
    m_resetButton = new QPushButton(symbol::icon("trash", ColorName::brandRed), QStringLiteral("Reset Database"), row);
    m_resetButton->setObjectName(QStringLiteral("resetDatabaseButton"));
    m_resetButton->setAutoDefault(false);
    // The reset only happens after confirmation in the alert.
    connect(m_resetButton, &QPushButton::clicked, this, &SettingsView::confirmReset);

    layout->addWidget(column, 1);
    layout->addWidget(m_resetButton, 0, Qt::AlignVCenter);
    return row;
}

QWidget* SettingsView::buildFooter()
{
    // A 5 % wash of the secondary label colour, drawn from the palette at each paint.
    auto* footer = new PaintedWidget(this, [](QPainter& painter, const QWidget& widget) {
        painter.fillRect(widget.rect(), theme::withOpacity(theme::secondaryLabel(widget.palette()), 0.05));
    });
    footer->setObjectName(QStringLiteral("settingsFooter"));
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(kInset, 10, kInset, 10);
    layout->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), footer);
    done->setObjectName(QStringLiteral("doneButton"));
    // As the dialog's default button, Done takes Enter; accept closes the sheet, and nothing is
    // left to save because every control writes through at once.
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(done);
    return footer;
}

QWidget* SettingsView::settingRow(QWidget* parent, const QString& title, QWidget* control)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(row, title));
    layout->addStretch(1);
    // A name already set, as for the debug-logging switch, is kept; otherwise the name is built
    // from the visible title, so a switch without a label is still announced.
    if (control->accessibleName().isEmpty()) {
        control->setAccessibleName(ControlNames::rowControl(title));
    }
    // The control is reparented into the row whatever parent it was created with.
    control->setParent(row);
    layout->addWidget(control);
    return row;
}

QCheckBox* SettingsView::settingSwitch(QWidget* parent, const QString& objectName, const QString& accessibleName)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(objectName);
    // An empty name is the default, which lets settingRow derive the name from the row's title.
    box->setAccessibleName(accessibleName);
    return box;
}

QWidget* SettingsView::helpRow(QWidget* parent, const QString& title, const QString& buttonName,
    QPointer<HelpPopover>& popover, HelpPopover* (*build)(QWidget* anchor))
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = plainLabel(row, title);
    label->setFont(subheadlineFont(font()));
    layout->addWidget(label);
    layout->addStretch(1);
    auto* button = new QToolButton(row);
    button->setObjectName(buttonName);
    button->setAutoRaise(true);
    button->setIcon(symbol::icon("info.circle", ColorName::cool));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(title);
    button->setAccessibleName(ControlNames::helpButton(title));
    // `popover` refers to a member of this sheet, so capturing the reference stays valid as long
    // as the button, which the sheet owns.
    connect(button, &QToolButton::clicked, this, [this, button, &popover, build] { toggleHelp(button, popover, build); });
    layout->addWidget(button);
    return row;
}

QLabel* SettingsView::caption(QWidget* parent, const QString& text)
{
    QLabel* label = plainLabel(parent, text);
    label->setFont(theme::captionFont(font()));
    // Captions use the placeholder role, so they follow palette changes without applyColors.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

void SettingsView::toggleHelp(QToolButton* button, QPointer<HelpPopover>& popover, HelpPopover* (*build)(QWidget* anchor))
{
    // A QPointer reads null once its popover is destroyed, so a destroyed popover is simply
    // rebuilt.
    HelpPopover* frame = popover.data();
    // Three cases: none yet builds one anchored at the button and shows it; a visible one is
    // hidden; a hidden one is shown again.
    if (frame == nullptr) {
        frame = build(button);
        popover = frame;
    } else if (frame->isVisible()) {
        frame->hide();
        return;
    }
    frame->popUp();
}

void SettingsView::onUsePrivilegedHelperToggled(bool enabled)
{
    // The preference is written first in both directions, so turning the switch off only stores
    // false.
    m_preferences->setUsePrivilegedHelper(enabled);
    if (!enabled) {
        return;
    }
    // Turning the helper on: ask for approval only if a fresh look still
    // finds it not ready.
    m_helper.refreshStatus([helper = &m_helper] {
        if (!helper->isHelperReady()) {
            helper->requestApproval();
        }
    });
}

void SettingsView::onDaemonButtonClicked()
{
    // An enabled service whose helper still needs help sends the user to the system settings; any
    // other status asks for approval.
    if (m_helper.status() == ServiceStatus::enabled) {
        m_helper.openLoginItemsSettings();
    } else {
        m_helper.requestApproval();
    }
}

void SettingsView::confirmReset()
{
    auto* alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("resetDatabaseAlert"));
    // With WA_DeleteOnClose the alert deletes itself when it closes, so nothing here keeps or
    // frees it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setWindowTitle(QStringLiteral("Reset Database"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QStringLiteral("Reset Database"));
    // The alert's title line, in bold over its message.
    if (auto* title = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold;
        bold.setBold(true);
        title->setFont(bold);
    }
    alert->setInformativeText(
        QStringLiteral("This will stop monitoring and delete the entire file index database. You will need to rescan "
                       "all files. This cannot be undone."));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* reset = alert->addButton(QStringLiteral("Reset"), QMessageBox::DestructiveRole);
    reset->setObjectName(QStringLiteral("resetButton"));
    // Cancel is both default and escape button, so Enter or Escape never resets.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    // open() returns at once; the choice is read in finished, and only the destructive button
    // resets the database, after which the alert deletes itself.
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (alert->buttonRole(alert->clickedButton()) == QMessageBox::DestructiveRole) {
            m_preferences->resetDatabase();
        }
    });
    alert->open();
}

void SettingsView::refreshHelperStatus()
{
    m_helper.refreshStatus();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shows the window system causes, such as restoring a minimised window, are skipped; only
    // shows the application asks for refresh.
    if (event->spontaneous()) {
        return;
    }
    // The updater flags are read first, then the database figures, then the helper's status, as
    // the class comment states.
    applyUpdater();
    m_preferences->refreshDatabaseStats();
    refreshHelperStatus();
}

void SettingsView::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Only palette changes matter here; other change events just go to QDialog.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void SettingsView::applyAppearance()
{
    const AppSettings::AppearanceMode::Value mode = m_preferences->appearanceMode();
    // The blocker keeps setChecked from emitting, though idClicked would not fire for it anyway.
    const QSignalBlocker blocker(m_appearanceGroup);
    // The mode must be one of the three ids added in buildGeneralCard, or button() finds no
    // button.
    m_appearanceGroup->button(static_cast<int>(mode))->setChecked(true);
    // Segment colours depend on which segment is checked, so they are reapplied after every mode
    // change.
    applySegmentColors();
}

void SettingsView::applySegmentColors()
{
    theme::colorSegments(m_appearanceGroup->buttons(), palette());
}

void SettingsView::applyStartAtLogin()
{
    // Without the blocker, setChecked would emit toggled and write the same value straight back.
    const QSignalBlocker blocker(m_startAtLogin);
    m_startAtLogin->setChecked(m_preferences->startAtLogin());
}

void SettingsView::applyDebugLogging()
{
    const QSignalBlocker blocker(m_debugLogging);
    m_debugLogging->setChecked(m_preferences->debugLogging());
}

void SettingsView::applyUsePrivilegedHelper()
{
    const QSignalBlocker blocker(m_usePrivilegedHelper);
    // The switch is set without emitting, so reloading the preference never triggers
    // onUsePrivilegedHelperToggled or an approval request.
    m_usePrivilegedHelper->setChecked(m_preferences->usePrivilegedHelper());
    // The helper block's visibility depends on this preference, so it is rebuilt with it.
    applyDaemonBlock();
}

void SettingsView::applyExcludePatterns()
{
    // The editor's own edits come back here: leave its text and cursor alone.
    if (m_patterns->toPlainText() == m_preferences->excludePatternsText()) {
        return;
    }
    // The blocker keeps setPlainText from emitting textChanged, which would write the same text
    // back to the preferences.
    const QSignalBlocker blocker(m_patterns);
    m_patterns->setPlainText(m_preferences->excludePatternsText());
}

void SettingsView::applyDatabaseStats()
{
    // Both labels are formatted by SettingsSheetState, for example 1,500,000 bytes as "1.5 MB" and
    // 42 files as "42 files".
    m_countText->setText(SettingsSheetState::databaseCountText(m_preferences->databaseFileCount()));
    m_sizeText->setText(SettingsSheetState::databaseSizeText(m_preferences->databaseSizeBytes()));
}

void SettingsView::applyUpdater()
{
    const Updater& updater = m_updates.updater();
    {
        const QSignalBlocker checkBlocker(m_autoCheck);
        m_autoCheck->setChecked(updater.automaticallyChecksForUpdates());
    }
    {
        const QSignalBlocker downloadBlocker(m_autoDownload);
        m_autoDownload->setChecked(updater.automaticallyDownloadsUpdates());
    }
    // The button is only enabled while the update manager allows a check; the click handler checks
    // the same flag again.
    m_checkForUpdates->setEnabled(m_updates.canCheckForUpdates());
}

void SettingsView::applyDaemonBlock()
{
    // The status row and action box are shown only while the helper preference is on.
    const bool shown = m_preferences->usePrivilegedHelper();
    // All texts and the action-box flag come from one DaemonBlock value, computed from status,
    // readiness and access.
    const SettingsSheetState::DaemonBlock block = SettingsSheetState::daemonBlock(m_helper.status(), m_helper.isHelperReady(), m_helper.access());
    m_statusRow->setVisible(shown);
    // The action box needs both the preference and showsActionBox, which is set while the daemon
    // is not ready.
    m_actionBox->setVisible(shown && block.showsActionBox);
    // The texts are set even while the row is hidden, so the row is already up to date when it
    // reappears.
    m_statusText->setText(block.statusText);
    m_daemonButton->setText(block.buttonTitle);
    m_step1->setText(block.step1);
    m_step2->setText(block.step2);
    m_step3->setText(block.step3);
    // The dot reads isHelperReady when it paints, so it only needs a repaint here.
    m_statusDot->update();
}

void SettingsView::applyColors()
{
    // Colours worked out from the palette go on the labels' own palettes,
    // so they are set again on every palette change. The children have not
    // heard of the change yet: the colours come from this sheet's palette.
    theme::setColor(*m_actionTitle, theme::warningOrange(palette()));
    // The destructive red, deepened or lightened to read on the button.
    theme::setColor(*m_resetButton,
        theme::readableOn(namedColor(ColorName::brandRed, palette()), theme::buttonFace(*m_resetButton, palette())),
        QPalette::ButtonText);
    applySegmentColors();
    // Every symbol icon, found by the object name symbolLabel gives it, is redrawn in the
    // placeholder colour of the new palette.
    for (QLabel* icon : findChildren<QLabel*>(QStringLiteral("symbolLabel"))) {
        applySymbol(*icon, palette().color(QPalette::PlaceholderText));
    }
}

}  // namespace tess
