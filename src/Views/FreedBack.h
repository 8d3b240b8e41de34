#pragma once
// placeholder: the feedback view, implemented by the feedback work
#include <QWidget>
#include <functional>
class TFrame_Feedback : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Feedback(QWidget* owner);
    void SetErrorInfo(const QString& text);
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }
private:
    std::function<void()> FOnCloseProc;
};
