/*
 * Draws a flat push button from a bundled SVG plus optional text, border and background. Each
 * setter stores its value and repaints, and paintEvent lays the image out (centred when alone,
 * otherwise left of the text) and then draws the text, border and focus frame. renderImage() turns
 * a name, a device-pixel size and a tint into a pixmap through QPixmapCache, so buttons with the
 * same image, size and tint share one render. renderCount() reports how many renders the cache
 * missed. The accessible name is rebuilt when the image name or the object name changes,
 * preferring the text, then the spoken name, the object name and the image name.
 */
#include "widgets/imagebutton.h"

#include "core/logging.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSet>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Counts only renders that reach the SVG renderer; read through renderCount().
quint64 g_renderCount = 0;

QString cacheKey(const QString &name, const QSize &size, const QColor &tint)
{
    // For example "play_icon" at 88x88 with no tint gives ".../play_icon/88x88/none". A tint is
    // written as hex ARGB, so colours that differ only in alpha get separate entries.
    return QStringLiteral("talvex-image/%1/%2x%3/%4")
        .arg(name)
        .arg(size.width())
        .arg(size.height())
        .arg(tint.isValid() ? QString::number(tint.rgba(), 16) : QStringLiteral("none"));
}

// Only bundled names map to resource paths: a name with a path separator
// could otherwise reach outside ":/icons/".
bool isPlainName(const QString &name)
{
    // Only exact "." and ".." are rejected, so a name like "a..b" passes; any slash or backslash
    // fails.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && name != QLatin1String("..") && name != QLatin1String(".");
}

} // namespace

ImageButton::ImageButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    // The object name can become the accessible name, so a rename must recompute it.
    connect(this, &QObject::objectNameChanged, this, &ImageButton::updateAccessibleName);
}

ImageButton::ImageButton(const QString &imageName, QWidget *parent)
    : ImageButton(parent)
{
    setImageName(imageName);
}

void ImageButton::setImageName(const QString &name)
{
    // Setting the same name again emits nothing, so imageNameChanged fires only on a real change.
    if (name == m_imageName)
        return;
    m_imageName = name;
    updateAccessibleName();
    update();
    Q_EMIT imageNameChanged(m_imageName);
}

void ImageButton::setTintColor(const QColor &color)
{
    if (color == m_tintColor)
        return;
    // Same rule as setImageName(): tintColorChanged only on a real change, and an invalid colour
    // is accepted to remove the tint.
    m_tintColor = color;
    update();
    Q_EMIT tintColorChanged(m_tintColor);
}

void ImageButton::setBorderWidth(qreal width)
{
    // Negative widths become 0, which also turns off the border drawing in paintEvent.
    m_borderWidth = std::max<qreal>(0, width);
    update();
}

void ImageButton::setCornerRadius(qreal radius)
{
    m_cornerRadius = std::max<qreal>(0, radius);
    update();
}

void ImageButton::setBorderColor(const QColor &color)
{
    if (!color.isValid())
        return;
    m_borderColor = color;
    update();
}

void ImageButton::setBackgroundColor(const QColor &color)
{
    // Unlike the border colour, an invalid colour is stored and removes the fill.
    m_backgroundColor = color;
    update();
}

QSize ImageButton::sizeHint() const
{
    if (!text().isEmpty())
        return QPushButton::sizeHint();
    // An image-only button asks for 44x44 regardless of the image.
    return {44, 44};
}

QString ImageButton::spokenName(const QString &imageName)
{
    // What each of the app's images means to someone who cannot see it; a
    // button that toggles says what a press does now.
    static const QHash<QString, QString> names{
        {QStringLiteral("play_icon"), QStringLiteral("Play")},
        {QStringLiteral("3-layers"), QStringLiteral("Play")},
        {QStringLiteral("pause_icon"), QStringLiteral("Pause")},
        {QStringLiteral("6-layers"), QStringLiteral("Pause")},
        {QStringLiteral("record-layers"), QStringLiteral("Start recording")},
        {QStringLiteral("StopRec-layers"), QStringLiteral("Stop recording")},
        {QStringLiteral("heart"), QStringLiteral("Favourite")},
        {QStringLiteral("moon"), QStringLiteral("Sleep timer")},
        {QStringLiteral("location"), QStringLiteral("Map")},
        {QStringLiteral("mic"), QStringLiteral("Recorder")},
        {QStringLiteral("back"), QStringLiteral("Back")},
    };
    // The lookup is exact and case-sensitive; an unknown name gives an empty string, so the caller
    // falls through to its next choice.
    return names.value(imageName);
}

void ImageButton::updateAccessibleName()
{
    // A button with a text is announced by its text, an image button by what
    // its image means; the outlet name is the last resort.
    if (!text().isEmpty())
        setAccessibleName(text());
    else if (const QString spoken = spokenName(m_imageName); !spoken.isEmpty())
        setAccessibleName(spoken);
    else if (!objectName().isEmpty())
        setAccessibleName(objectName());
    else
        setAccessibleName(m_imageName);
}

QString ImageButton::resourcePath(const QString &imageName)
{
    // Rejected names give an empty path, which renderImage() treats as a missing image.
    if (!isPlainName(imageName))
        return {};
    return QStringLiteral(":/icons/%1.svg").arg(imageName);
}

quint64 ImageButton::renderCount()
{
    return g_renderCount;
}

QPixmap ImageButton::renderImage(const QString &imageName, const QSize &pixelSize, const QColor &tint)
{
    // An empty size returns a null pixmap before the cache or the counter is touched.
    if (pixelSize.isEmpty())
        return {};
    const QString key = cacheKey(imageName, pixelSize, tint);
    QPixmap pixmap;
    // QPixmapCache can evict entries, so a pixmap may be rendered again and counted again later.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;

    const QString path = resourcePath(imageName);
    // A missing image is logged once per name for the whole process; later misses are silent.
    if (path.isEmpty() || !QFile::exists(path)) {
        static QSet<QString> reported;
        if (!reported.contains(imageName)) {
            reported.insert(imageName);
            qCWarning(lcWidgets) << "no bundled image named" << imageName;
        }
        return {};
    }
    QSvgRenderer renderer(path);
    // An invalid SVG returns null without a log line and without counting a render.
    if (!renderer.isValid())
        return {};

    // Counted here, after every early return, so only real renders add to the count.
    ++g_renderCount;
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // Areas outside the fitted image stay transparent.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Keep the image's aspect ratio inside the requested square or box.
        const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(pixelSize) : QSizeF(renderer.defaultSize());
        const QSizeF fitted = natural.scaled(QSizeF(pixelSize), Qt::KeepAspectRatio);
        const QRectF target(QPointF((pixelSize.width() - fitted.width()) / 2.0,
                                    (pixelSize.height() - fitted.height()) / 2.0),
                            fitted);
        renderer.render(&p, target);
        if (tint.isValid()) {
            // SourceIn keeps the image's coverage and replaces its colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), tint);
        }
    }
    // The painter's scope has ended above, so painting is finished before the image is converted.
    pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void ImageButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // A stroke is centred on its path, so insetting by half the width keeps the whole border
    // inside the widget.
    const qreal half = m_borderWidth / 2.0;
    const QRectF frame = QRectF(rect()).adjusted(half, half, -half, -half);
    // Capped at half the shorter side so the rounded rectangle stays well formed.
    const qreal radius = std::min({m_cornerRadius, frame.width() / 2.0, frame.height() / 2.0});
    QPainterPath shape;
    shape.addRoundedRect(frame, radius, radius);

    if (m_backgroundColor.isValid())
        p.fillPath(shape, m_backgroundColor);
    // Pressed state: a translucent white wash over the background.
    if (isDown())
        p.fillPath(shape, QColor(255, 255, 255, 40));

    // The content starts inside the border, rounded up to whole pixels.
    const QRect content = contentsRect().adjusted(int(std::ceil(m_borderWidth)), int(std::ceil(m_borderWidth)),
                                                  -int(std::ceil(m_borderWidth)), -int(std::ceil(m_borderWidth)));
    QRect textRect = content;
    if (!m_imageName.isEmpty() && !content.isEmpty()) {
        int side = std::min(content.width(), content.height());
        if (!text().isEmpty()) {
            // Image on the left, text after it.
            side = std::min(side, iconSize().height() > 0 ? iconSize().height() : side);
        }
        QRect imageRect(0, 0, side, side);
        if (text().isEmpty())
            imageRect.moveCenter(content.center());
        else
            imageRect.moveTo(content.left(), content.top() + (content.height() - side) / 2);
        const qreal dpr = devicePixelRatioF();
        // Rendered in device pixels: a 40 px side at a ratio of 1.5 asks for 60x60, so screens
        // with different ratios get separate cache entries.
        const QSize pixels(qRound(side * dpr), qRound(side * dpr));
        QPixmap pm = renderImage(m_imageName, pixels, m_tintColor);
        if (!pm.isNull()) {
            // With the ratio set, the 60x60 pixmap covers 40 logical pixels.
            pm.setDevicePixelRatio(dpr);
            if (!isEnabled())
                p.setOpacity(0.4);
            p.drawPixmap(imageRect.topLeft(), pm);
            p.setOpacity(1.0);
        }
        if (!text().isEmpty())
            textRect.setLeft(imageRect.right() + 6);
    }
    if (!text().isEmpty()) {
        // Text follows the tint when there is one, otherwise the palette's button text colour.
        p.setPen(m_tintColor.isValid() ? m_tintColor : palette().color(QPalette::ButtonText));
        p.drawText(textRect, m_imageName.isEmpty() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter), text());
    }

    // The border is drawn after the content so it lies on top of it.
    if (m_borderWidth > 0) {
        QPen pen(m_borderColor, m_borderWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // The focus frame is drawn by the style, 1 px inside the edge.
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}
