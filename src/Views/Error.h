#pragma once
// The error overlay: one message in a white box over the whole window, with
// an OK link and a close image. The view manager creates it for every error
// it shows and destroys it when it closes.

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_Error;
}

class TFrame_Error : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Error(QWidget* parent = nullptr);
    ~TFrame_Error() override;

    void SetErrorMessage(const QString& message);
    const QString& ErrorMessage() const { return FErrorMessage; }
    // Called 10 ms after OK or the close image was clicked.
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Lab_ErrorOKClick();
    void Img_ErrorCloseClick();
    void DeferClose();
    // Sizes the box to the message, up to the height of the overlay; a
    // longer message scrolls inside the box.
    void FitBox();
    // Shows the message wrapped to `width`; returns the height it takes.
    int WrapMessage(int width);

    std::unique_ptr<Ui::TFrame_Error> FUi;
    QString FErrorMessage;
    std::function<void()> FOnCloseProc;
};
