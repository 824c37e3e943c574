/*
 * Builds a centred placeholder column once and then reshapes it for each state. The constructor
 * creates every widget in top-to-bottom order between two stretches and ends with setContent({}),
 * so all parts start hidden. setContent stores the Content and derives visibility, texts, colours
 * and the link buttons from it. When emphasis is set, the emphasis row takes the text in place of
 * the plain text label. changeEvent replays setContent on a palette change, so the colours and the
 * symbol's pixmap follow the new palette.
 */
#include "ui/mainwindow/PlaceholderPane.h"

#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tess {

namespace {

// Every pane label is plain text, centred and wrapping, and is named so it can be found by object
// name; buildEmphasisRow turns wrapping off for its two labels.
QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

PlaceholderPane::PlaceholderPane(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    // This stretch and the one after the footnote share the spare height equally, which keeps the
    // column vertically centred.
    layout->addStretch(1);

    m_symbol = new QToolButton(this);
    m_symbol->setObjectName(QStringLiteral("paneSymbolButton"));
    m_symbol->setAutoRaise(true);
    m_symbol->setIconSize(QSize(56, 56));
    m_symbol->setFocusPolicy(Qt::NoFocus);
    // The handler reads m_content when the click happens, so it runs whatever action the latest
    // setContent stored; with no action the click does nothing.
    connect(m_symbol, &QToolButton::clicked, this, [this] {
        if (m_content.symbolAction) {
            m_content.symbolAction();
        }
    });
    layout->addWidget(m_symbol, 0, Qt::AlignHCenter);

    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("paneBusyProgressBar"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(160);
    layout->addWidget(m_busy, 0, Qt::AlignHCenter);

    m_title = makeLabel(this, "paneTitleLabel");
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    m_text = makeLabel(this, "paneTextLabel");
    layout->addWidget(m_text);
    buildEmphasisRow(*layout);

    m_linkRow = new QWidget(this);
    m_linkLayout = new QHBoxLayout(m_linkRow);
    m_linkLayout->setContentsMargins(0, 0, 0, 0);
    m_linkLayout->setSpacing(16);
    layout->addWidget(m_linkRow, 0, Qt::AlignHCenter);

    m_footnote = makeLabel(this, "paneFootnoteLabel");
    m_footnote->setFont(theme::captionFont(font()));
    layout->addWidget(m_footnote);
    layout->addStretch(1);
    // Empty content hides every part: no symbol, not busy, no texts and no links.
    setContent({});
}

void PlaceholderPane::setContent(Content content)
{
    m_content = std::move(content);
    m_busy->setVisible(m_content.busy);
    // Busy wins over the symbol: while busy is set, the symbol stays hidden even when one is
    // given.
    m_symbol->setVisible(m_content.symbol != nullptr && !m_content.busy);
    m_symbol->setEnabled(true);
    m_symbol->setCursor(m_content.symbolAction ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Without an action, mouse events pass through the button, so it neither highlights nor reacts
    // to clicks.
    m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents, !m_content.symbolAction);
    // A symbol without an action only shows what the title says.
    m_symbol->setAccessibleName(m_content.symbolAction ? m_content.symbolActionName : m_content.title);
    refreshSymbol();
    m_title->setText(m_content.title);
    m_title->setVisible(!m_content.title.isEmpty());
    // A path shown before its text: the path in medium weight, verbatim,
    // in a label of its own so that no mark in it reaches the text after it.
    const bool emphasized = !m_content.emphasis.isEmpty();
    m_emphasis->setText(m_content.emphasis);
    // The tooltip keeps the path's whitespace as it is and shows the whole path even where the
    // label cuts it.
    m_emphasis->setToolTip(emphasized ? Qt::convertFromPlainText(m_content.emphasis, Qt::WhiteSpacePre) : QString());
    m_emphasisText->setText(emphasized ? m_content.text : QString());
    m_emphasisRow->setVisible(emphasized);
    m_text->setText(emphasized ? QString() : m_content.text);
    m_text->setVisible(!emphasized && !m_content.text.isEmpty());
    m_footnote->setText(m_content.footnote);
    m_footnote->setVisible(!m_content.footnote.isEmpty());

    // The old link buttons are deleted before new ones are made, so every setContent, including a
    // palette replay, rebuilds them and connects each Link's action once.
    while (QLayoutItem* item = m_linkLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Link& link : m_content.links) {
        auto* button = new QPushButton(link.title, m_linkRow);
        button->setObjectName(QStringLiteral("paneLinkButton"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // Link colours come from the current palette, which is one reason a palette change replays
        // setContent.
        theme::setColor(*button, namedColor(ColorName::cool, palette()), QPalette::ButtonText);
        connect(button, &QPushButton::clicked, this, link.action);
        m_linkLayout->addWidget(button);
    }
    m_linkRow->setVisible(!m_content.links.empty());

    // The secondary colour is applied on every call, so a theme change reaches all four text
    // labels.
    const QColor secondary = theme::secondaryLabel(palette());
    for (QWidget* label : {static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_emphasis), static_cast<QWidget*>(m_emphasisText),
             static_cast<QWidget*>(m_footnote)}) {
        theme::setColor(*label, secondary);
    }
}

void PlaceholderPane::buildEmphasisRow(QVBoxLayout& layout)
{
    m_emphasisRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_emphasisRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretches on both sides centre the emphasis and its text as one pair.
    row->addStretch(1);
    m_emphasis = makeLabel(m_emphasisRow, "paneEmphasisLabel");
    // With wrapping off, the path and the text after it stay on one line.
    m_emphasis->setWordWrap(false);
    // A long path is cut rather than widening the window; its tooltip holds it whole.
    m_emphasis->setMinimumWidth(1);
    QFont medium = m_emphasis->font();
    medium.setWeight(QFont::Medium);
    m_emphasis->setFont(medium);
    row->addWidget(m_emphasis);
    m_emphasisText = makeLabel(m_emphasisRow, "paneEmphasisTextLabel");
    m_emphasisText->setWordWrap(false);
    row->addWidget(m_emphasisText);
    row->addStretch(1);
    layout.addWidget(m_emphasisRow);
}

void PlaceholderPane::refreshSymbol()
{
    // With no symbol the old icon is left in place; setContent has already hidden the button.
    if (m_content.symbol == nullptr) {
        return;
    }
    // A missing symbolColor falls back to the palette's secondary colour.
    const QColor color = namedColorOrSecondary(m_content.symbolColor, palette());
    // The pixmap is drawn at 56 by 56 for the widget's device pixel ratio, so it stays sharp on
    // high-density screens.
    m_symbol->setIcon(QIcon(symbol::pixmap(m_content.symbol, QSize(56, 56), color, devicePixelRatioF())));
}

void PlaceholderPane::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // setContent takes its argument by value, so m_content is copied before it is moved back
        // into itself.
        setContent(m_content);
    }
}

}  // namespace tess
