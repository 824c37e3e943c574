/*
 * Lays out the advanced settings as a scrolling column of three cards above a divider and a preset
 * bar, and keeps two dialogs in step with the MonitorViewModel. The destination test results sheet
 * is open while the model has a pending probe path. The "Test Failed" alert is open while the
 * model has a probe error message. Each follow method runs once at construction and then on the
 * model's change signal. When the user closes a dialog, the matching model state is cleared, and
 * the follow method that the model's signal then calls finds nothing left to close.
 */
#include "ui/settings/AdvancedSettingsView.h"

#include "model/MonitorViewModel.h"
#include "ui/settings/DestinationCapabilitiesCard.h"
#include "ui/settings/DestinationTestResultsSheet.h"
#include "ui/settings/PreferencesCard.h"
#include "ui/settings/PresetBar.h"
#include "ui/settings/SettingsCardParts.h"
#include "ui/settings/TranslationTableCard.h"
#include "ui/widgets/Theme.h"

#include <QFrame>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tess {

AdvancedSettingsView::AdvancedSettingsView(MonitorViewModel& model, QWidget* parent, SystemSound* sound)
    : QWidget(parent)
    , m_model(model)
    , m_scrollArea(new QScrollArea(this))
    , m_sections(new QVBoxLayout)
    , m_preferencesCard(new PreferencesCard(model))
    , m_destinationCard(new DestinationCapabilitiesCard(model, nullptr, sound))
    , m_translationCard(new TranslationTableCard(model))
    , m_presetBar(new PresetBar(model, this))
    , m_testResults(new DestinationTestResultsSheet(model, this))
    , m_testFailed(new QMessageBox(this))
{
    setObjectName(QStringLiteral("advancedSettingsView"));
    auto* panel = new QVBoxLayout(this);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sectionsWidget"));
    content->setAutoFillBackground(false);
    content->setLayout(m_sections);
    m_sections->setSpacing(12);
    // Adding the parentless cards to the layout installed on `content` reparents them, so
    // `content` owns them from here.
    m_sections->addWidget(m_preferencesCard);
    m_sections->addWidget(m_destinationCard);
    m_sections->addWidget(m_translationCard);
    // A stretch, not a top alignment: that would size the column by its size
    // hint and cut off the cards whose height follows their width.
    m_sections->addStretch(1);
    m_scrollArea->setObjectName(QStringLiteral("sectionsScrollArea"));
    // Tab goes from control to control, the area following the focus; the
    // area itself would take the keyboard with no mark to show for it.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An always-on bar keeps the content's width fixed whether or not the column overflows, so
    // cards whose height follows their width are not laid out twice.
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A transparent viewport lets this view's translucent fill show behind the cards.
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setWidget(content);
    panel->addWidget(m_scrollArea, 1);

    panel->addWidget(settingsCard::divider(this));
    panel->addWidget(m_presetBar);

    connect(m_testResults, &QDialog::finished, this, [this] {
        // Closed by the user (a closing that follows the model finds the path gone).
        if (m_model.pendingProbePath()) {
            m_model.clearDetectedCapabilities();
        }
    });
    connect(&m_model, &MonitorViewModel::pendingProbePathChanged, this, &AdvancedSettingsView::followPendingProbe);

    m_testFailed->setObjectName(QStringLiteral("testFailedAlert"));
    // open() on a window-modal box does not block; results arrive only through `finished`.
    m_testFailed->setWindowModality(Qt::WindowModal);
    m_testFailed->setIcon(QMessageBox::Warning);
    m_testFailed->setWindowTitle(QStringLiteral("Test Failed"));
    m_testFailed->setText(QStringLiteral("Test Failed"));
    m_testFailed->setTextFormat(Qt::PlainText);
    // With only a reject-role button, OK, Escape and reject() all finish the dialog the same way.
    QPushButton* ok = m_testFailed->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("okButton"));
    m_testFailed->setDefaultButton(ok);
    m_testFailed->setEscapeButton(ok);
    // `finished` also fires when followProbeError closes the alert after the model cleared its
    // message; the check then skips a second clear.
    connect(m_testFailed, &QDialog::finished, this, [this] {
        if (m_model.probeErrorMessage()) {
            m_model.clearProbeErrorMessage();
        }
    });
    connect(&m_model, &MonitorViewModel::probeErrorMessageChanged, this, &AdvancedSettingsView::followProbeError);

    // A probe or error that already exists when the view is built shows its dialog at once.
    followPendingProbe();
    followProbeError();
}

void AdvancedSettingsView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // Base at half opacity, drawn over whatever lies below, without the viewport or content
    // filling over it.
    painter.fillRect(rect(), theme::withOpacity(palette().color(QPalette::Base), 0.5));
}

void AdvancedSettingsView::followPendingProbe()
{
    if (m_model.pendingProbePath()) {
        if (!m_testResults->isVisible()) {
            m_testResults->open();
        }
    } else if (m_testResults->isVisible()) {
        // reject() emits `finished`, whose handler then finds the path gone and leaves the model
        // alone.
        m_testResults->reject();
    }
}

void AdvancedSettingsView::followProbeError()
{
    const std::optional<std::string>& message = m_model.probeErrorMessage();
    if (message) {
        // The message is shown as given: informative text is rich, so it is escaped.
        m_testFailed->setInformativeText(Qt::convertFromPlainText(QString::fromStdString(*message)));
        if (!m_testFailed->isVisible()) {
            m_testFailed->open();
        }
    } else if (m_testFailed->isVisible()) {
        m_testFailed->reject();
    }
}

}  // namespace tess
