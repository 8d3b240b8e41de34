#pragma once
// placeholder: hover hints, implemented by the hints work
#include <QColor>
#include <QObject>
class QWidget;
class THintManager : public QObject {
    Q_OBJECT
public:
    void Init(int timeBefore, int timeShow, bool dynamicTime, const QColor& fill, const QColor& stroke,
              const QColor& font);
    void SetHint(QWidget* control, const QString& text, int helpContext = 0, int delay = -1);
    void CancelHint(QWidget* control);
    void ClearHint();
};
THintManager& HintManager();
void FreeHintManager();
