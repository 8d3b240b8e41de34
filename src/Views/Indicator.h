#pragma once
// The busy indicator: an almost transparent layer that catches every click,
// with a running activity indicator of our own drawing in its centre.

#include <QWidget>

class QTimer;

// The spinning ring in the centre (AI_Progress). It turns only while shown.
class TActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TActivityIndicator(QWidget* parent = nullptr);
    bool IsRunning() const;
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* FTimer;
    int FAngle = 0;
};

class TFrame_Indicator : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Indicator(QWidget* parent = nullptr);
    TActivityIndicator* AI_Progress() const { return FProgress; }

private:
    QWidget* FRect_Progress;
    TActivityIndicator* FProgress;
};
