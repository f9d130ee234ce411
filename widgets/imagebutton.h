#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QString>

// A push button that shows one of the app's bundled images (":/icons/<name>.svg")
// and the layer-style appearance every button of the app offers (border width,
// corner radius, border colour). Screens read `imageName` and `tintColor` back
// to decide what a press means (play vs pause, favourite or not), so both are
// plain readable properties. Row play buttons carry their row in `tag`.
//
// Construction is cheap: rendered images are shared between all buttons
// through a small cache keyed by (name, pixel size, tint).
class ImageButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName NOTIFY imageNameChanged)
    Q_PROPERTY(QColor tintColor READ tintColor WRITE setTintColor NOTIFY tintColorChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit ImageButton(QWidget *parent = nullptr);
    explicit ImageButton(const QString &imageName, QWidget *parent = nullptr);

    QString imageName() const { return m_imageName; }
    void setImageName(const QString &name);

    // Invalid (the default) shows the image in its own colours; a valid
    // colour recolours every opaque pixel of the image.
    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor &color);

    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    QColor borderColor() const { return m_borderColor; }
    // An invalid colour is ignored: the previous border colour stays.
    void setBorderColor(const QColor &color);
    // Fill behind the image; invalid (the default) leaves it transparent.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    QSize sizeHint() const override;

    // Resource path of a bundled image name, e.g. ":/icons/play_icon.svg".
    static QString resourcePath(const QString &imageName);
    // The image rendered at `pixelSize` device pixels and tinted; null when
    // the name is unknown. Results are shared through the image cache.
    static QPixmap renderImage(const QString &imageName, const QSize &pixelSize,
                               const QColor &tint);
    // How many times an image was actually rendered (cache misses) since
    // start; lets tests and benchmarks see that rows share rendered images.
    static quint64 renderCount();

Q_SIGNALS:
    void imageNameChanged(const QString &name);
    void tintColorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateAccessibleName();
    // The human name of one of the app's images ("pause_icon" -> "Pause"),
    // empty for an image without one.
    static QString spokenName(const QString &imageName);

    QString m_imageName;
    QColor m_tintColor;
    qreal m_borderWidth = 0;
    qreal m_cornerRadius = 0;
    QColor m_borderColor = Qt::black;
    QColor m_backgroundColor;
    int m_tag = 0;
};
