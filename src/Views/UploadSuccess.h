#pragma once
// The upload-success box: the upload is done, with a link to the uploaded
// prototype's page and a close image.

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_UploadSuccess;
}

class TFrame_UploadSuccess : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_UploadSuccess(QWidget* owner);
    ~TFrame_UploadSuccess() override;

    // Called 10 ms after the close image was clicked.
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }
    // Called 10 ms after the view-project link was clicked.
    void SetOnViewProjectProc(std::function<void()> proc) { FOnViewProjectProc = std::move(proc); }

private:
    void Img_UploadSucceedCloseClick();
    void Lab_ViewProjectClick();
    // Calls the proc later, so that it may destroy this view.

    std::unique_ptr<Ui::TFrame_UploadSuccess> FUi;
    std::function<void()> FOnCloseProc;
    std::function<void()> FOnViewProjectProc;
};
