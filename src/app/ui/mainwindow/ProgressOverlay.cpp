/*
 * Dims its whole parent widget and shows a centred dark panel holding an indeterminate progress
 * bar, a title, a detail line and a timer. The constructor installs the overlay as an event filter
 * on the parent and sizes it to the parent's rect, and eventFilter keeps that size in step on
 * every resize. setTexts fills the labels and hides an empty detail or timer, and the getters read
 * the texts back. paintEvent draws the dimming and the panel's rounded background behind the
 * layout's widgets.
 */
#include "ui/mainwindow/ProgressOverlay.h"

#include "ui/widgets/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tess {

namespace {

QLabel* overlayLabel(QWidget* parent, const char* name, const QColor& color)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    theme::setColor(*label, color);
    return label;
}

}  // namespace

ProgressOverlay::ProgressOverlay(QWidget* parent)
    : QWidget(parent)
{
    // Mouse events stop at the overlay instead of reaching the parent below it.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);  // keys go here, not to the pane below
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    // The stack stands on a panel of its own: over the dimmed rows alone its
    // white texts would read too faintly.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("overlayPanel"));
    // With a Maximum size policy the panel stays at its size hint, so the painted background hugs
    // the stack.
    m_panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    outer->addWidget(m_panel, 0, Qt::AlignCenter);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(8);
    auto* busy = new QProgressBar(m_panel);
    busy->setObjectName(QStringLiteral("overlayProgressBar"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(180);
    layout->addWidget(busy, 0, Qt::AlignHCenter);
    layout->addSpacing(2);
    m_title = overlayLabel(m_panel, "overlayTitleLabel", Qt::white);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    // An alpha of 178 out of 255 makes the detail and timer texts about 70% opaque white.
    const QColor dim(255, 255, 255, 178);
    m_detail = overlayLabel(m_panel, "overlayDetailLabel", dim);
    m_detail->setFont(theme::captionFont(font()));
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);
    m_timer = overlayLabel(m_panel, "overlayTimerLabel", dim);
    m_timer->setFont(theme::monospacedCaptionFont(font()));
    layout->addWidget(m_timer);
    // A parent is required: it is watched for resizes and its rect gives the overlay's first
    // geometry.
    parent->installEventFilter(this);
    setGeometry(parent->rect());
}

void ProgressOverlay::setTexts(const QString& title, const QString& detail, const QString& timer)
{
    m_title->setText(title);
    m_detail->setText(detail);
    // The overlay takes the keyboard while it stands: a screen reader names it by what it shows.
    setAccessibleName(title);
    setAccessibleDescription(detail);
    // An empty detail or timer is hidden, so the panel shrinks around the texts that remain.
    m_detail->setVisible(!detail.isEmpty());
    m_timer->setText(timer);
    m_timer->setVisible(!timer.isEmpty());
}

QString ProgressOverlay::title() const
{
    return m_title->text();
}

QString ProgressOverlay::detail() const
{
    return m_detail->text();
}

QString ProgressOverlay::timer() const
{
    return m_timer->text();
}

bool ProgressOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Only the parent's resizes matter here; the base result is returned, so the event still
    // reaches the parent.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void ProgressOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black at alpha 128 dims everything under the overlay by about half.
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelColor());
    // The panel widget has no background of its own; its geometry is already in the overlay's
    // coordinates, so the 10-pixel rounded rectangle lands exactly behind it.
    painter.drawRoundedRect(QRectF(m_panel->geometry()), 10, 10);
}

QColor ProgressOverlay::panelColor()
{
    // The panel colour is fixed and ignores the palette, so the white texts stay readable in both
    // light and dark themes.
    return {28, 28, 30};
}

}  // namespace tess
