#include "Views/Main.h"

#include "Views/Form/PresenterCommon.h"
#include "Views/Style.h"

#include <QPointer>
#include <QVBoxLayout>

// The frame that the window hands over to after a sign-in. Its controls
// (project, prototype, start button, progress) are still to come; it already
// loads the workspace and follows the preview state.
TFrame_Main::TFrame_Main(QWidget* owner)
    : QWidget(owner), FRect_Background(new QWidget(this)), FRect_NoPreview(new QWidget(FRect_Background)),
      FLay_Upload(new QWidget(FRect_Background)) {
    setObjectName(QStringLiteral("Frame_Main"));
    FRect_Background->setObjectName(QStringLiteral("Rect_Background"));
    FRect_Background->setAttribute(Qt::WA_StyledBackground);
    Style::SetStyleName(FRect_Background, "rectbackground");
    FRect_NoPreview->setObjectName(QStringLiteral("Rect_NoPreview"));
    FLay_Upload->setObjectName(QStringLiteral("Lay_Upload"));
    FRect_NoPreview->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FRect_Background);
    auto* center = new QVBoxLayout(FRect_Background);
    center->addWidget(FRect_NoPreview);
    center->addWidget(FLay_Upload);

    LoadTeamProjectInfo();
}

TFrame_Main::~TFrame_Main() = default;

void TFrame_Main::LoadTeamProjectInfo() {
    TCommonPresenter::LoadTeamProject([] {});
}

// The service's answers may arrive after sign-out has destroyed this view.
void TFrame_Main::CheckUpdate(bool) {
    TCommonPresenter::CheckPluginUpdate(
        [self = QPointer<TFrame_Main>(this)](TPluginUpdateType type, const QString& text) {
            if (!self)
                return;
            self->FUpdateType = type;
            self->FDownloadURL = text;
        });
}

void TFrame_Main::PreviewStateChange(bool AIsPreview) {
    FRect_NoPreview->setVisible(!AIsPreview);
    FLay_Upload->setVisible(AIsPreview);
}

void TFrame_Main::ShowPreviewList(const QList<TPreviewInfo>&) {}

void TFrame_Main::SetPreviewFileName() {}

void TFrame_Main::SetFileName(const QString& AValue) {
    FFileName = AValue;
}

bool TFrame_Main::IsNoPreviewShown() const {
    return !FRect_NoPreview->isHidden();
}
