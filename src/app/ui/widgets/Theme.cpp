/*
 * Builds the application's light and dark palettes and the colour helpers around them. Both
 * palettes pass through withDerivedRoles, and DerivedRolesKeeper runs it again after every
 * application palette change. Contrast follows WCAG relative luminance. movedAwayFrom mixes a
 * colour step by step towards black or white until a test passes. readableOn uses it against given
 * backgrounds, and colorSegments uses it against the pixels buttonFace renders offscreen.
 */
#include "ui/widgets/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tess::theme {
namespace {

// Link colours that read on the windows of their palettes and of desktops
// of the same lightness (4.5:1).
constexpr QRgb kLightLink = 0x1964BF;
constexpr QRgb kDarkLink = 0x5AA2FF;

// One colour per role set by makePalette. light also fills Midlight, and disabledText goes to the
// Disabled group only.
struct Roles {
    QColor window, windowText, base, alternateBase, text, button, buttonText, highlight, highlightedText, link, toolTipBase, toolTipText, mid, dark, light;
    QColor disabledText;
};

QPalette makePalette(const Roles& r)
{
    // Starts from a default QPalette, so any role not set here keeps Qt's default.
    QPalette p;
    p.setColor(QPalette::Window, r.window);
    p.setColor(QPalette::WindowText, r.windowText);
    p.setColor(QPalette::Base, r.base);
    p.setColor(QPalette::AlternateBase, r.alternateBase);
    p.setColor(QPalette::Text, r.text);
    p.setColor(QPalette::Button, r.button);
    p.setColor(QPalette::ButtonText, r.buttonText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, r.highlight);
    p.setColor(QPalette::HighlightedText, r.highlightedText);
    p.setColor(QPalette::Link, r.link);
    p.setColor(QPalette::ToolTipBase, r.toolTipBase);
    p.setColor(QPalette::ToolTipText, r.toolTipText);
    p.setColor(QPalette::Light, r.light);
    p.setColor(QPalette::Midlight, r.light);
    p.setColor(QPalette::Mid, r.mid);
    p.setColor(QPalette::Dark, r.dark);
    p.setColor(QPalette::Shadow, Qt::black);
    // Only these three text roles get a distinct disabled colour. Every other role has the same
    // colour in all groups.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, r.disabledText);
    }
    return withDerivedRoles(p);
}

// The groups in which withDerivedRoles sets the derived roles.
constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

// Lets every change of the application palette derive its roles again.
class DerivedRolesKeeper : public QObject {
public:
    explicit DerivedRolesKeeper(QObject* parent)
        : QObject(parent)
    {
        // The name is how keepDerivedRolesInStep finds an existing keeper and avoids installing a
        // second one.
        setObjectName(QStringLiteral("derivedRolesKeeper"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            // Not from within the change: its propagation to the widgets is
            // still under way.
            QMetaObject::invokeMethod(this, &DerivedRolesKeeper::derive, Qt::QueuedConnection);
        }
        // The event is never consumed, so the palette change reaches everything else.
        return false;
    }

private:
    static void derive()
    {
        const QPalette current = QApplication::palette();
        const QPalette derived = withDerivedRoles(current);
        // withDerivedRoles gives the same palette when applied to its own result. So the palette
        // change this set causes derives an equal palette, and the loop ends after one round.
        if (!(derived == current)) {
            QApplication::setPalette(derived);
        }
    }
};

// How finely a colour is moved towards black or white to be readable.
constexpr int kReadableSteps = 20;
// The luminance that reads as well against black as against white.
constexpr double kMiddleLuminance = 0.18;
// The frame around a button's face, in pixels.
constexpr int kFrameWidth = 3;

// A straight interpolation per RGB channel that keeps the alpha of `from`. A share of 0 gives
// `from` and 1 gives `to`. Black to white at 0.5 gives 0.5 in every channel.
QColor mixed(const QColor& from, const QColor& to, double share)
{
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    const auto mix = [share](float x, float y) { return static_cast<float>(x + (y - x) * share); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()), a.alphaF());
}

// WCAG relative luminance of the sRGB channels, with alpha ignored: 0 for black and 1 for white.
double luminance(const QColor& color)
{
    const auto linear = [](float channel) {
        return channel <= 0.04045F ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// `color` moved step by step away from the lightness of `other` (towards
// black when it is light, towards white when it is dark) until `reads`
// holds of it, or all the way.
template <class Reads>
QColor movedAwayFrom(const QColor& color, const QColor& other, Reads&& reads)
{
    // Any `other` brighter than kMiddleLuminance counts as light, so the colour is moved towards
    // black.
    const QColor target = luminance(other) > kMiddleLuminance ? QColor(Qt::black) : QColor(Qt::white);
    QColor result = color;
    // The colour is returned unchanged if it already reads. Step 20 mixes all the way to the
    // target, and that is returned even if it still fails.
    for (int step = 1; step <= kReadableSteps && !reads(result); ++step) {
        result = mixed(color, target, static_cast<double>(step) / kReadableSteps);
    }
    return result;
}

}  // namespace

QPalette lightPalette()
{
    return makePalette({
        .window = QColor(0xECECEC),
        .windowText = QColor(0x1D1D1F),
        .base = QColor(0xFFFFFF),
        .alternateBase = QColor(0xF4F5F5),
        .text = QColor(0x1D1D1F),
        .button = QColor(0xF6F6F6),
        .buttonText = QColor(0x1D1D1F),
        .highlight = QColor(0x2F6FD0),
        .highlightedText = QColor(0xFFFFFF),
        .link = QColor(kLightLink),
        .toolTipBase = QColor(0xFFFFF0),
        .toolTipText = QColor(0x1D1D1F),
        .mid = QColor(0xB8B8B8),
        .dark = QColor(0x9A9A9A),
        .light = QColor(0xFFFFFF),
        .disabledText = QColor(0xA0A0A4),
    });
}

QPalette darkPalette()
{
    return makePalette({
        .window = QColor(0x2B2B2D),
        .windowText = QColor(0xE8E8EA),
        .base = QColor(0x1E1E20),
        .alternateBase = QColor(0x262628),
        .text = QColor(0xE8E8EA),
        .button = QColor(0x3A3A3C),
        .buttonText = QColor(0xE8E8EA),
        .highlight = QColor(0x3D7FE0),
        .highlightedText = QColor(0xFFFFFF),
        .link = QColor(kDarkLink),
        .toolTipBase = QColor(0x3A3A3C),
        .toolTipText = QColor(0xE8E8EA),
        .mid = QColor(0x4A4A4C),
        .dark = QColor(0x1A1A1C),
        .light = QColor(0x5A5A5C),
        .disabledText = QColor(0x6E6E72),
    });
}

bool isDark(const QPalette& palette)
{
    // QColor lightness runs from 0 to 255.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor secondaryLabel(const QPalette& palette, QPalette::ColorGroup group)
{
    // The 0.55 multiplies the existing alpha, so an already translucent text colour gets lighter
    // still.
    return withOpacity(palette.color(group, QPalette::WindowText), 0.55);
}

QPalette withDerivedRoles(QPalette palette)
{
    // The Active window colour serves as the link background for all three groups.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor readableLink = QColor::fromRgb(isDark(palette) ? kDarkLink : kLightLink);
    for (const QPalette::ColorGroup group : kGroups) {
        palette.setColor(group, QPalette::PlaceholderText, secondaryLabel(palette, group));
        for (const QPalette::ColorRole role : {QPalette::Link, QPalette::LinkVisited}) {
            // A pure blue link has luminance 0.0722. On a window of luminance 0.024, the ratio is
            // (0.0722+0.05)/(0.024+0.05) ≈ 1.65, so it is replaced.
            if (contrastRatio(palette.color(group, role), window) < 4.5) {
                palette.setColor(group, role, readableLink);
            }
        }
    }
    return palette;
}

void keepDerivedRolesInStep()
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A core application without widgets is skipped, as is one that already has a keeper.
    if (application == nullptr
        || application->findChild<QObject*>(QStringLiteral("derivedRolesKeeper"), Qt::FindDirectChildrenOnly) != nullptr) {
        return;
    }
    // The keeper is a child of the application, so it is destroyed with it.
    application->installEventFilter(new DerivedRolesKeeper(application));
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // Black against white gives 1.05/0.05 = 21, and a colour against itself gives 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor composite(const QColor& color, const QColor& background)
{
    const QColor over = color.toRgb();
    const QColor under = background.toRgb();
    const float alpha = over.alphaF();
    // A straight alpha blend whose result is opaque. Black at 0.5 alpha over white gives 0.5 grey.
    const auto mix = [alpha](float top, float bottom) { return top * alpha + bottom * (1.0F - alpha); };
    return QColor::fromRgbF(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()), mix(over.blueF(), under.blueF()));
}

QColor warningOrange(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xFF9F0A) : QColor(0xE07800);
}

QFont scaledFont(const QFont& base, qreal parts)
{
    QFont font = base;
    // pointSizeF is not positive when the font was sized in pixels, so the pixel size is scaled
    // instead.
    if (base.pointSizeF() > 0) {
        // A 13 pt base scaled to 10 parts gives 10 pt.
        font.setPointSizeF(base.pointSizeF() * parts / 13.0);
    } else {
        // Truncation could reach 0, as with a 1 px base at 10 parts, so the result is held to at
        // least 1 px.
        font.setPixelSize(std::max(1, static_cast<int>(base.pixelSize() * parts / 13.0)));
    }
    return font;
}

QFont captionFont(const QFont& base)
{
    return scaledFont(base, 10.0);
}

QFont monospacedCaptionFont(const QFont& base)
{
    // Only the family comes from the system fixed font. The size is the caption's, in whichever
    // unit the base uses.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont caption = captionFont(base);
    if (caption.pointSizeF() > 0) {
        font.setPointSizeF(caption.pointSizeF());
    } else {
        font.setPixelSize(caption.pixelSize());
    }
    return font;
}

QColor withOpacity(QColor color, qreal opacity)
{
    // An alpha of 0.8 at an opacity of 0.55 becomes 0.44.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

void setColor(QWidget& widget, const QColor& color, QPalette::ColorRole role)
{
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

QList<QColor> buttonFace(const QAbstractButton& button, const QPalette& colors, bool checked)
{
    // A button under 16 px tall, for example one not yet laid out, is measured at its size hint
    // and at least 16×16. This leaves rows inside the 3 px frame.
    const QSize size = button.height() >= 16 ? button.size() : button.sizeHint().expandedTo(QSize(16, 16));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Parts the style leaves transparent read as the window colour, as they would on screen.
    image.fill(colors.color(QPalette::Window));
    QPainter painter(&image);
    QStyle* style = button.style();
    const QStyle::State raised = QStyle::State_Raised | (checked ? QStyle::State_On : QStyle::State_None);
    if (const auto* tool = qobject_cast<const QToolButton*>(&button)) {
        QStyleOptionToolButton option;
        option.initFrom(tool);
        option.state &= ~QStyle::State_HasFocus;  // the face alone, no focus mark
        option.subControls = QStyle::SC_ToolButton;
        option.toolButtonStyle = Qt::ToolButtonTextOnly;
        // Auto-raise tool buttons are drawn flat, as the style shows them when not hovered.
        option.state |= tool->autoRaise() ? QStyle::State(QStyle::State_None) : raised;
        option.rect = image.rect();
        option.palette = colors;
        style->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, tool);
    } else {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.state &= ~QStyle::State_HasFocus;
        const auto* push = qobject_cast<const QPushButton*>(&button);
        option.state |= push != nullptr && push->isFlat() ? QStyle::State(QStyle::State_None) : raised;
        if (push != nullptr && push->isDefault()) {
            option.features |= QStyleOptionButton::DefaultButton;  // a face tinted with the selection colour
        }
        option.rect = image.rect();
        option.palette = colors;
        // Only the bevel is drawn, with no label, so the sampled pixels are the face alone.
        style->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, &button);
    }
    painter.end();
    // Down the middle, inside the frame.
    QList<QColor> face;
    // At a height of 24, rows 3 to 20 are sampled. A gradient face yields several distinct
    // colours, each listed once in top-down order.
    for (int y = kFrameWidth; y < image.height() - kFrameWidth; ++y) {
        const QColor pixel = image.pixelColor(image.width() / 2, y);
        if (!face.contains(pixel)) {
            face.append(pixel);
        }
    }
    return face;
}

double lowestContrast(const QColor& color, const QList<QColor>& backgrounds)
{
    // 21 is the highest possible ratio, so an empty list gives 21.
    double lowest = 21.0;
    for (const QColor& background : backgrounds) {
        lowest = std::min(lowest, contrastRatio(color, background));
    }
    return lowest;
}

QColor readableOn(const QColor& color, const QList<QColor>& backgrounds, double ratio)
{
    // With no backgrounds there is nothing to read against, and the colour is returned as given.
    if (backgrounds.isEmpty()) {
        return color;
    }
    // Towards black on a light background, towards white on a dark one.
    return movedAwayFrom(color, backgrounds.front(), [&](const QColor& candidate) { return lowestContrast(candidate, backgrounds) >= ratio; });
}

void colorSegments(const QList<QAbstractButton*>& segments, const QPalette& palette)
{
    for (QAbstractButton* segment : segments) {
        // A fresh palette sets no roles, so an unchecked segment takes its parent's colours.
        QPalette colors;
        if (segment->isChecked()) {
            // The selection's colours, the fill deepened (or lightened, under
            // dark text) until the text reads on the face the style paints.
            const QColor text = palette.color(QPalette::HighlightedText);
            colors.setColor(QPalette::ButtonText, text);
            // The test sets each candidate fill before rendering, so the face is measured as the
            // style paints that fill. The outer setColor then stores the returned fill, which on
            // the last step may be one the test never saw.
            colors.setColor(QPalette::Button, movedAwayFrom(palette.color(QPalette::Highlight), text, [&](const QColor& fill) {
                colors.setColor(QPalette::Button, fill);
                // Rendered as checked, with `palette` filling the roles not set here.
                return lowestContrast(text, buttonFace(*segment, colors.resolve(palette), true)) >= 4.5;
            }));
        }
        segment->setPalette(colors);
    }
}

}  // namespace tess::theme
