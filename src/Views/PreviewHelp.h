#pragma once
// The preview help: how to get a preview running, in a white box over a dim
// mask; OK or a click on the mask closes it.

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_PreviewHelp;
}

class TFrame_PreviewHelp : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_PreviewHelp(QWidget* owner);
    ~TFrame_PreviewHelp() override;

    // Called 10 ms after OK or the mask was clicked.
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }

private:
    void Lab_OKClick();
    void Rect_MaskClick();
    void DeferClose();

    std::unique_ptr<Ui::TFrame_PreviewHelp> FUi;
    std::function<void()> FOnCloseProc;
};
