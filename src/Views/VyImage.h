#pragma once
// An image control that shows a second picture while the mouse is over it.
// Pictures are resource paths (":/icons/close.svg"); SVG pictures are drawn
// at the screen's pixel ratio, so they stay crisp at any scale.

#include "Views/ClickTracker.h"
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class TVyImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString DefaultMultiResBitmap READ DefaultMultiResBitmap WRITE SetDefaultMultiResBitmap)
    Q_PROPERTY(QString HoverMultiResBitmap READ HoverMultiResBitmap WRITE SetHoverMultiResBitmap)
public:
    explicit TVyImage(QWidget* parent = nullptr);

    const QString& DefaultMultiResBitmap() const { return FDefault; }
    // Shown at once.
    void SetDefaultMultiResBitmap(const QString& picture);
    const QString& HoverMultiResBitmap() const { return FHover; }
    void SetHoverMultiResBitmap(const QString& picture);
    // The setter names uic calls for properties set in .ui files.
    void setDefaultMultiResBitmap(const QString& picture) { SetDefaultMultiResBitmap(picture); }
    void setHoverMultiResBitmap(const QString& picture) { SetHoverMultiResBitmap(picture); }
    // The picture shown now.
    const QString& CurrentBitmap() const { return FCurrent; }

    QSize sizeHint() const override;

signals:
    // A press and release of the left button inside the image.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ShowBitmap(const QString& picture);
    const QImage& SvgImage(qreal pixelRatio);

    QString FDefault;
    QString FHover;
    QString FCurrent;
    // The current picture: an SVG as its text, its own size and its last
    // drawing; anything else in the pixmap.
    QByteArray FSvg;
    QSize FSvgSize;
    QImage FSvgImage;
    QPixmap FPixmap;
    Views::TClickTracker FClick;
};
