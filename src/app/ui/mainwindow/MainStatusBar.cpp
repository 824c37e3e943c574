/*
 * Shows a status bar as a row with a coloured dot and three caption texts, and under it a notice
 * row that stays hidden until there is a notice. `apply` and `applyNotice` store whole texts and
 * states. `fitLine` and `fitNotice` then ask `MainWindowState` what fits the current pixel width,
 * using measuring and eliding callbacks built on the labels' font. Resizes and font changes seen
 * by the event filter refit the texts, and palette changes recolour them. The accessors return
 * either the stored whole texts or what the labels show.
 */
#include "ui/mainwindow/MainStatusBar.h"

#include "ui/widgets/Theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tess {

// Paints a filled, antialiased circle in `color`. Changing `color` needs an `update()` call before
// it shows, as `refreshColors` does.
class MainStatusBar::Dot : public QWidget {
public:
    explicit Dot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
        setObjectName(QStringLiteral("statusDot"));
    }
    // Stays gray until `refreshColors` sets it from the dot colour passed to `apply`.
    QColor color = Qt::gray;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(rect());
    }
};

namespace {

// Plain text keeps status and path strings from being read as rich text. The caption font comes
// from the parent, so all three line labels share `m_line`'s font, and `fitLine` measures all
// three with the left label's metrics.
QLabel* captionLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::captionFont(parent->font()));
    return label;
}

}  // namespace

MainStatusBar::MainStatusBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("mainStatusBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(6);
    column->addLayout(layout);
    m_dot = new Dot(this);
    layout->addWidget(m_dot);
    // The three texts are placed by hand: each keeps its whole text where the
    // line has room, and the widest are shortened with "…" where it has not,
    // so a larger desktop font never runs them together or cuts one off.
    m_line = new QWidget(this);
    m_line->setObjectName(QStringLiteral("statusLine"));
    m_left = captionLabel(m_line, "statusLeftLabel");
    m_middle = captionLabel(m_line, "statusMiddleLabel");
    m_right = captionLabel(m_line, "statusRightLabel");
    // `m_line` has no layout, so its height comes from this minimum: one caption line. The Ignored
    // horizontal policy lets the row give it any width, so long texts never widen the bar.
    m_line->setMinimumHeight(m_left->sizeHint().height());
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_line->installEventFilter(this);
    // Stretch 1 gives the line all the width the dot leaves.
    layout->addWidget(m_line, 1);
    column->addWidget(makeNoticeRow());
}

QWidget* MainStatusBar::makeNoticeRow()
{
    // A line of its own under the counts: a notice may be a long sentence.
    m_noticeRow = new QWidget(this);
    m_noticeRow->setObjectName(QStringLiteral("statusNoticeRow"));
    auto* row = new QHBoxLayout(m_noticeRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_notice = captionLabel(m_noticeRow, "statusNoticeLabel");
    m_notice->setTextInteractionFlags(Qt::NoTextInteraction);
    // As wide as the row allows, whatever its text; as tall as its lines.
    m_notice->setWordWrap(true);
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_notice->installEventFilter(this);
    row->addWidget(m_notice, 1);
    m_noticeButton = new QPushButton(QStringLiteral("Settings…"), m_noticeRow);
    m_noticeButton->setObjectName(QStringLiteral("statusSettingsButton"));
    m_noticeButton->setFont(theme::captionFont(font()));
    m_noticeButton->setFlat(true);
    m_noticeButton->setCursor(Qt::PointingHandCursor);
    // The button stays hidden until a notice sets `offersSettings`. The row stays hidden until
    // `applyNotice` gets a notice.
    m_noticeButton->hide();
    connect(m_noticeButton, &QPushButton::clicked, this, &MainStatusBar::settingsRequested);
    // Top alignment keeps the button level with the first line when the notice wraps.
    row->addWidget(m_noticeButton, 0, Qt::AlignTop);
    m_noticeRow->hide();
    return m_noticeRow;
}

// Before the call to `fitLine`, this sets the middle label's visibility and stores the colour
// state that `refreshColors` reads. If `m_line` has not been sized yet, the later Resize event
// refits the line.
void MainStatusBar::apply(const MainWindowState::StatusBarTexts& texts, std::optional<ColorName> dotColor)
{
    m_texts = texts;
    m_leftIsSecondary = texts.leftIsSecondary;
    m_middle->setVisible(texts.middle.has_value());
    m_dotColor = dotColor;
    refreshColors();
    fitLine();
}

void MainStatusBar::fitLine()
{
    const QFontMetrics metrics(m_left->font());
    const int width = m_line->width();
    // Layout is worked out in `MainWindowState`, apart from the widgets. It gets the gap, the slot
    // kept for the right text, and callbacks that measure and right-elide text in the label font.
    const MainWindowState::StatusLine line = MainWindowState::fittedStatusLine(
        m_texts, width, kLineGap, kRightSlot, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); },
        [&metrics](const QString& text, int room) { return metrics.elidedText(text, Qt::ElideRight, room); });
    const int height = m_line->height();
    // A pixel of slack: a label draws its text as wide as the metrics measure it.
    const auto place = [height, width](QLabel* label, const QString& shown, const QString& whole, int x, int textWidth) {
        label->setText(shown);
        // A tooltip appears only when the shown text differs from the whole one, that is, when it
        // was shortened.
        label->setToolTip(shown == whole ? QString() : Qt::convertFromPlainText(whole));
        // The width is clipped so no label reaches past the line. With width 300, x 280 and
        // textWidth 40, the label is min(41, 20) = 20 pixels wide.
        label->setGeometry(x, 0, std::min(textWidth + 1, std::max(0, width - x)), height);
    };
    place(m_left, line.left, m_texts.left, 0, line.leftWidth);
    place(m_middle, line.middle, m_texts.middle.value_or(QString()), line.middleX, line.middleWidth);
    // The right label ends flush with the line. With width 400 and rightWidth 90, x is 309 and the
    // label is 91 wide, ending at 400.
    place(m_right, line.right, m_texts.right.value_or(QString()), std::max(0, width - line.rightWidth - 1), line.rightWidth);
}

void MainStatusBar::applyNotice(const std::optional<MainWindowState::StatusNotice>& notice)
{
    m_noticeRow->setVisible(notice.has_value());
    m_noticeText = notice ? notice->text : QString();
    m_noticeToolTip = notice ? notice->toolTip : QString();
    // Tooltips read rich text; this one shows paths as they are.
    m_notice->setToolTip(m_noticeToolTip.isEmpty() ? QString() : Qt::convertFromPlainText(m_noticeToolTip, Qt::WhiteSpacePre));
    m_noticeButton->setVisible(notice && notice->offersSettings);
    fitNotice();
}

void MainStatusBar::fitNotice()
{
    const QFontMetrics metrics(m_notice->font());
    // A pixel of slack: the label's line breaking measures as the metrics do.
    const int width = m_notice->contentsRect().width() - 1;
    // Middle elision keeps both the start and the end of a path visible.
    m_notice->setText(MainWindowState::fittedNoticeText(
        m_noticeText, width, [&metrics](const QString& text) { return metrics.horizontalAdvance(text); },
        [&metrics](const QString& text, int room) { return metrics.elidedText(text, Qt::ElideMiddle, room); }));
}

bool MainStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    // A font change alters the metrics, so the notice is refitted. The line refits only on resize.
    if (watched == m_notice && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
        fitNotice();
    }
    if (watched == m_line && event->type() == QEvent::Resize) {
        fitLine();
    }
    // Events are only observed, never consumed, so the labels still handle them normally.
    return QWidget::eventFilter(watched, event);
}

QString MainStatusBar::noticeText() const
{
    // Visibility is checked relative to the bar, so the result still holds while the bar itself is
    // hidden.
    return m_noticeRow->isVisibleTo(this) ? m_noticeText : QString();
}

QString MainStatusBar::noticeShownText() const
{
    return m_noticeRow->isVisibleTo(this) ? m_notice->text() : QString();
}

QString MainStatusBar::noticeToolTip() const
{
    return m_noticeToolTip;
}

QString MainStatusBar::leftText() const
{
    return m_texts.left;
}

QString MainStatusBar::middleText() const
{
    return m_texts.middle.value_or(QString());
}

QString MainStatusBar::rightText() const
{
    return m_texts.right.value_or(QString());
}

QStringList MainStatusBar::lineShownTexts() const
{
    // The middle entry is empty while the middle label is hidden by `apply`.
    return {m_left->text(), m_middle->isVisibleTo(this) ? m_middle->text() : QString(), m_right->text()};
}

void MainStatusBar::refreshColors()
{
    // The named colour is resolved against the current palette, so a theme change gives a matching
    // shade.
    m_dot->color = m_dotColor ? namedColor(*m_dotColor, palette()) : QColor(Qt::gray);
    m_dot->update();
    const QColor secondary = theme::secondaryLabel(palette());
    theme::setColor(*m_middle, secondary);
    theme::setColor(*m_right, secondary);
    theme::setColor(*m_left, m_leftIsSecondary ? secondary : palette().color(QPalette::WindowText));
    // The warning orange and the link blue, deepened or lightened to read
    // on the bar.
    const QColor window = palette().color(QPalette::Window);
    // `readableOn` adjusts the colour against the window background.
    theme::setColor(*m_notice, theme::readableOn(namedColor(ColorName::warm, palette()), {window}));
    theme::setColor(*m_noticeButton, theme::readableOn(namedColor(ColorName::cool, palette()), {window}), QPalette::ButtonText);
}

void MainStatusBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Derived colours are taken from the palette once, so they must be recomputed when it changes.
    if (event->type() == QEvent::PaletteChange) {
        refreshColors();
    }
}

}  // namespace tess
