#pragma once
// The prototype picker: the current project's prototypes, as the model has
// loaded them, and the new-prototype image. It reports through its
// callbacks, after which the opener destroys it.

#include <QListWidgetItem>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class TPagoraPrototype;
class TVyListBox;

namespace Ui {
class TFrame_Document;
}

// One row: a prototype, shown by its name (cut to the row, full name as
// the row's tooltip).
class TPrototypeItem : public QListWidgetItem {
public:
    explicit TPrototypeItem(TPagoraPrototype* prototype);
    ~TPrototypeItem() override;

    TPagoraPrototype* Prototype() const { return FPrototype; }
    QString Text() const;
    // Puts the row and its renderer into the list.
    void AddTo(TVyListBox* list);
    // The name as shown.
    QString ShownName() const;

private:
    TPagoraPrototype* FPrototype;
    QPointer<QWidget> FRender;
};

class TFrame_Document : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_Document(QWidget* owner);
    ~TFrame_Document() override;

    void SetOnChangePrototype(std::function<void(TPagoraPrototype*)> proc) { FOnChangePrototype = std::move(proc); }
    void SetOnClose(std::function<void()> proc) { FOnClose = std::move(proc); }
    void SetOnNewPrototype(std::function<void()> proc) { FOnNewPrototype = std::move(proc); }

    static constexpr int ActionDelayMs = 100;

private:
    void FillList();
    void Img_BackClick();
    void Img_NewClick();
    void Lst_DocumentItemClick(QListWidgetItem* item);

    std::unique_ptr<Ui::TFrame_Document> FUi;
    QLabel* FLab_NoDocument;
    std::function<void(TPagoraPrototype*)> FOnChangePrototype;
    std::function<void()> FOnClose;
    std::function<void()> FOnNewPrototype;
};
