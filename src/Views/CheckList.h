#pragma once
// The preview choice list: shown when several running previews were found.
// The user must choose one; the list has no way to close without a choice.

#include "Model/PagoraTypes.h"
#include "Views/SelectTeam.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_CheckList;
}

class TCheckListItem : public TChoiceListItem {
    Q_OBJECT
public:
    TCheckListItem(const TPreviewInfo& preview, bool isSelected, QWidget* parent = nullptr);
    const TPreviewInfo& PreviewInfo() const { return FPreviewInfo; }
    // Called with the preview when the row is clicked.
    void SetOnSelect(std::function<void(const TPreviewInfo&)> proc) { FOnSelect = std::move(proc); }

private:
    void BackgroundClick();

    TPreviewInfo FPreviewInfo;
    std::function<void(const TPreviewInfo&)> FOnSelect;
};

class TFrame_CheckList : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_CheckList(QWidget* owner);
    ~TFrame_CheckList() override;

    // One row per preview, in order; the model's current preview (same port) is selected.
    void ShowList(const QList<TPreviewInfo>& list);
    // Called with the chosen preview, which is the model's current preview by then.
    void SetOnSelectPreview(std::function<void(const TPreviewInfo&)> proc) { FOnSelectPreview = std::move(proc); }
    // Kept for the opener; nothing in the list itself closes it.
    void SetOnCloseProc(std::function<void()> proc) { FOnCloseProc = std::move(proc); }

private:
    void PreviewSelect(const TPreviewInfo& preview);

    std::unique_ptr<Ui::TFrame_CheckList> FUi;
    std::function<void(const TPreviewInfo&)> FOnSelectPreview;
    std::function<void()> FOnCloseProc;
};
