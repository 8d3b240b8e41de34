#pragma once
// The new-prototype dialog: a name, proposed from the preview, over a dim
// mask. OK creates the prototype in the current project, adds it to the
// model's list and makes it current; the dialog closes with the result
// "OK", or with "None" when closed without creating. A failure shows the
// error overlay and the dialog stays.

#include "Views/NewProject.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TFrame_NewPrototype;
}

class TFrame_NewPrototype : public QWidget {
    Q_OBJECT
public:
    explicit TFrame_NewPrototype(QWidget* owner);
    ~TFrame_NewPrototype() override;

    void SetCloseProc(std::function<void(const QString&)> proc) { FCloseProc = std::move(proc); }

    // "Prototype<n>" with n one more than the prototypes of the project.
    static QString DefaultPrototypeName();
    // A prototype created at the service under this name goes to the end of
    // the model's list and becomes the current and the remembered one.
    static void AddCreatedPrototype(const QString& id, const QString& name);

private:
    void Edt_PrototypeChangeTracking();
    void Lab_OkClick();
    void Img_NewCloseClick();

    std::unique_ptr<Ui::TFrame_NewPrototype> FUi;
    std::function<void(const QString&)> FCloseProc;
    NewDialogs::TCreation FCreation;
};
