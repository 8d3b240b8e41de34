#pragma once
// The only top-level window: a frameless, translucent 304 x 404 window whose
// visible surface carries a soft shadow. Its content area shows one view at a
// time (the login view or the main upload view); the busy indicator and the
// error overlay lie above it. It owns the preview search and the preview
// listener, decides at the first show whether the remembered account is
// still signed in, and turns unhandled exceptions into the feedback view.

#include "Model/PagoraTypes.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm_Main;
}

class TAxurePreviewListener;
class TFrame_Feedback;
class TFrame_Login;
class TFrame_Main;
class TPreviewManager;
class TUserManager;

class TForm_Main : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Main(QWidget* parent = nullptr);
    ~TForm_Main() override;

    static constexpr int ClientWidth = 304;
    static constexpr int ClientHeight = 404;
    // A press inside this corner of the window (window coordinates) drags it.
    static constexpr int DragAreaWidth = 240;
    static constexpr int DragAreaHeight = 50;

    // The first of the ports searched for previews (tests move it away from
    // the real ones); takes effect for windows created afterwards.
    static void SetPreviewFirstPort(int APort);

    void ShowLoginView();
    void ShowMainView();
    // The handler of every exception that escapes a callback of the UI thread.
    void OnApplicationError(const QString& message);

    // For tests and the screenshot program.
    TFrame_Main* MainView() const;
    TFrame_Login* LoginView() const;
    TFrame_Feedback* FeedBack() const;
    TPreviewManager* PreviewManager() const { return FPreviewManager; }
    TAxurePreviewListener* PreviewListener() const { return FPreviewListener; }
    QWidget* ContentArea() const;
    QWidget* AlertParent() const;
    bool IsDraggingWindow() const { return FIsDraggingWindow; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void InitStringResource();
    void Img_CloseClick();
    void Img_MinClick();

    void OnCheckSucceed(bool AShowList);
    void OnSelectPreview();
    void OnCheckPreview();
    void OnAxurePreviewState(bool AIsPreview);
    void OnLogout(TUserManager* sender);
    void OnLanguageChange();
    void NameControls();
    void RemoveMainView();
    void OnUpdateClose(TPluginUpdateType AType, const QString& AFilePath);
    void ListenTo(int APort);
    void PutIntoContent(QWidget* view);
    void StoreWindowPosition();

    std::unique_ptr<Ui::TForm_Main> FUi;
    QPointer<TFrame_Main> FMainView;
    QPointer<TFrame_Login> FLoginView;
    QPointer<TFrame_Feedback> FFeedBack;
    TPreviewManager* FPreviewManager = nullptr;
    TAxurePreviewListener* FPreviewListener = nullptr;
    bool FIsInit = false;
    bool FIsDraggingWindow = false;
    bool FIsOwnMove = false; // the platform offers no system move: we move the window ourselves
    QPoint FDragOffset;      // of the pointer from the window's top-left corner
    bool FIsClosed = false;
};
